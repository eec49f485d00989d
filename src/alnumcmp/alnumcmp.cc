#include "alnumcmp/alnumcmp.h"

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace alnumcmp {

namespace {

// The replacement character U+FFFD, which stands for every byte that does not
// begin a valid UTF-8 sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One decoded character: its code point and how many bytes of the text it
// spans. An invalid byte decodes as U+FFFD spanning that one byte.
struct Rune {
  char32_t cp = 0;
  size_t len = 0;
  bool valid = false;
};

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the character at the start of s (which is not empty). Accepts only
// shortest forms, no surrogates and nothing above U+10FFFF.
Rune decodeRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  const Rune invalid{0xFFFD, 1, false};

  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  if (s.size() < len) return invalid;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!isContinuation(b)) return invalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return {cp, len, true};
}

// Unicode general category Nd, in any script. Below U+0100 that is exactly
// the ASCII digits.
bool isDigit(char32_t cp) {
  if (cp < 0x100) return cp >= '0' && cp <= '9';
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ND;
}

// Reads a text character by character.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }

  // The next character, not consumed. Only valid when !AtEnd().
  Rune Peek() const { return decodeRune(rest_); }

  // Consumes the character returned by Peek and appends its UTF-8 form to
  // out: the bytes themselves, or U+FFFD for an invalid byte.
  void Consume(const Rune& r, std::string& out) {
    if (r.valid) {
      out.append(rest_.substr(0, r.len));
    } else {
      out.append(kReplacement);
    }
    rest_.remove_prefix(r.len);
  }

 private:
  std::string_view rest_;
};

// Whether the next character is a digit; false at the end of the text.
bool firstRuneIsDigit(const Reader& reader) {
  if (reader.AtEnd()) return false;
  return isDigit(reader.Peek().cp);
}

// The next maximal run of digits or of non-digits; empty at the end of the
// text, however often it is read there.
std::string readChunk(Reader& reader) {
  std::string chunk;
  if (reader.AtEnd()) return chunk;
  const bool digits = firstRuneIsDigit(reader);
  while (!reader.AtEnd()) {
    const Rune r = reader.Peek();
    if (isDigit(r.cp) != digits) break;
    reader.Consume(r, chunk);
  }
  return chunk;
}

// Non-empty and starting with a digit.
bool chunkIsNumeric(std::string_view chunk) {
  if (chunk.empty()) return false;
  return isDigit(decodeRune(chunk).cp);
}

// Compares two numeric chunks as if the shorter one had "0" bytes put in
// front until both are equally long, byte by byte as unsigned values. No
// conversion to integers, so runs of any length compare correctly.
int compareNumericChunks(std::string_view a, std::string_view b) {
  const size_t len = a.size() > b.size() ? a.size() : b.size();
  const size_t padA = len - a.size();
  const size_t padB = len - b.size();
  for (size_t i = 0; i < len; ++i) {
    const auto ca = static_cast<unsigned char>(i < padA ? '0' : a[i - padA]);
    const auto cb = static_cast<unsigned char>(i < padB ? '0' : b[i - padB]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// Byte-wise less-than on unsigned bytes; a proper prefix sorts first.
bool bytesLess(std::string_view a, std::string_view b) {
  // std::string_view compares with char_traits<char>, which compares as
  // unsigned char.
  return a.compare(b) < 0;
}

}  // namespace

bool Compare(std::string_view left, std::string_view right) {
  Reader l(left);
  Reader r(right);
  while (true) {
    const std::string a = readChunk(l);
    const std::string b = readChunk(r);
    if (chunkIsNumeric(a) && chunkIsNumeric(b)) {
      const int c = compareNumericChunks(a, b);
      if (c != 0) return c < 0;
      // Equal values written differently: more leading zeros sorts first,
      // and this decides the whole comparison.
      if (a != b) return bytesLess(a, b);
      continue;
    }
    if (a != b) return bytesLess(a, b);
    if (a.empty()) return false;  // both texts exhausted
  }
}

}  // namespace alnumcmp
