/*
 * Keeps a text as a size prefix and its bytes behind one tagged word. Copying goes through copyIn,
 * which sizes with KeptSize, writes with Keep and sets kOwned; view() decodes the prefix again,
 * and release() frees only a word with that bit.
 */
#include "multitree/text.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace multitree {

namespace {

// The kept form's prefix: the size, seven bits a byte, the lowest first,
// each byte but the last with its top bit set.
constexpr unsigned char kMore = 0x80;

size_t prefixSize(size_t value) {
  size_t n = 1;
  while (value >= kMore) {
    value >>= 7;
    ++n;
  }
  return n;
}

// Writes exactly prefixSize(value) bytes, which KeptSize relies on: 300 gives 0xAC 0x02.
char* writePrefix(size_t value, char* at) {
  while (value >= kMore) {
    *at++ = static_cast<char>((value & (kMore - 1)) | kMore);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

}  // namespace

Text::Text(Text&& other) noexcept : word_(std::exchange(other.word_, 0)) {}

Text& Text::operator=(std::string_view s) {
  // Assigning a Text its own view changes nothing, so a viewing Text stays a view.
  if (s.data() == data() && s.size() == size()) return *this;
  // s may lie inside this Text's own bytes, so it is copied before they are released.
  Text copy(s);
  return *this = std::move(copy);
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release();
    word_ = std::exchange(other.word_, 0);
  }
  return *this;
}

std::string_view Text::view() const {
  const char* at = kept();
  if (at == nullptr) return std::string_view("", 0);
  size_t size = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    size |= static_cast<size_t>(byte & (kMore - 1)) << shift;
    if ((byte & kMore) == 0) return {at, size};
  }
}

size_t Text::KeptSize(size_t size) {
  if (size == 0) return 0;
  const size_t bytes = prefixSize(size) + size;
  // Rounding up to even, as 1 + 4 = 5 to 6, keeps the next form in a block at an even address.
  return bytes + bytes % 2;
}

void Text::Keep(std::string_view s, char* at) {
  if (s.empty()) return;
  std::copy(s.begin(), s.end(), writePrefix(s.size(), at));
}

Text Text::View(const char* kept) {
  Text t;
  t.word_ = reinterpret_cast<uintptr_t>(kept);
  return t;
}

void Text::copyIn(std::string_view s) {
  if (s.empty()) return;
  // An allocation starts at an even address, leaving kOwned free.
  char* copy = new char[KeptSize(s.size())];
  Keep(s, copy);
  word_ = reinterpret_cast<uintptr_t>(copy) | kOwned;
}

void Text::release() {
  if ((word_ & kOwned) != 0) delete[] kept();
  word_ = 0;
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

}  // namespace multitree
