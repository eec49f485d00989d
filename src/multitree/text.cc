#include "multitree/text.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace multitree {

namespace {

// The kept form's prefix: the number size * 2 + owned, seven bits a byte,
// the lowest first, each byte but the last with its top bit set.
constexpr unsigned char kMore = 0x80;

size_t prefixSize(uint64_t value) {
  size_t n = 1;
  while (value >= kMore) {
    value >>= 7;
    ++n;
  }
  return n;
}

char* writePrefix(uint64_t value, char* at) {
  while (value >= kMore) {
    *at++ = static_cast<char>((value & (kMore - 1)) | kMore);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

// The prefix's number, and where the bytes begin.
std::pair<uint64_t, const char*> readPrefix(const char* at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    value |= static_cast<uint64_t>(byte & (kMore - 1)) << shift;
    if ((byte & kMore) == 0) return {value, at};
  }
}

uint64_t prefixValue(std::string_view s, bool owned) { return uint64_t{s.size()} * 2 + owned; }

bool owns(const char* kept) { return kept != nullptr && (readPrefix(kept).first & 1) != 0; }

}  // namespace

Text::Text(Text&& other) noexcept : kept_(std::exchange(other.kept_, nullptr)) {}

Text& Text::operator=(std::string_view s) {
  if (s.data() == data() && s.size() == size()) return *this;
  Text copy(s);
  return *this = std::move(copy);
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release();
    kept_ = std::exchange(other.kept_, nullptr);
  }
  return *this;
}

std::string_view Text::view() const {
  if (kept_ == nullptr) return std::string_view("", 0);
  auto [value, bytes] = readPrefix(kept_);
  return {bytes, static_cast<size_t>(value / 2)};
}

size_t Text::KeptSize(size_t size) {
  return size == 0 ? 0 : prefixSize(uint64_t{size} * 2) + size;
}

void Text::Keep(std::string_view s, char* at) {
  if (s.empty()) return;
  std::copy(s.begin(), s.end(), writePrefix(prefixValue(s, false), at));
}

Text Text::View(const char* kept) {
  Text t;
  t.kept_ = kept;
  return t;
}

void Text::copyIn(std::string_view s) {
  if (s.empty()) return;
  const uint64_t prefix = prefixValue(s, true);
  char* copy = new char[prefixSize(prefix) + s.size()];
  std::copy(s.begin(), s.end(), writePrefix(prefix, copy));
  kept_ = copy;
}

void Text::release() {
  if (owns(kept_)) delete[] kept_;
  kept_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

}  // namespace multitree
