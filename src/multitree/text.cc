#include "multitree/text.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace multitree {

Text::Text(Text&& other) noexcept
    : data_(std::exchange(other.data_, "")),
      size_(std::exchange(other.size_, 0)),
      owned_(std::exchange(other.owned_, false)) {}

Text& Text::operator=(std::string_view s) {
  if (s.data() == data_ && s.size() == size_) return *this;
  Text copy(s);
  return *this = std::move(copy);
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, "");
    size_ = std::exchange(other.size_, 0);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

Text Text::View(std::string_view s) {
  Text t;
  if (!s.empty()) {
    t.data_ = s.data();
    t.size_ = static_cast<uint32_t>(s.size());
  }
  return t;
}

void Text::copyIn(std::string_view s) {
  if (s.empty()) return;
  char* copy = new char[s.size()];
  std::copy(s.begin(), s.end(), copy);
  data_ = copy;
  size_ = static_cast<uint32_t>(s.size());
  owned_ = true;
}

void Text::release() {
  if (owned_) delete[] data_;
  data_ = "";
  size_ = 0;
  owned_ = false;
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

}  // namespace multitree
