#include "alnumcmp/alnumcmp.h"

#include "alnumcmp/utf8.h"

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace alnumcmp {

namespace {

// The replacement character U+FFFD, which stands for every byte that does not
// begin a valid UTF-8 sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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
  Rune Peek() const { return DecodeRune(rest_); }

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
  return isDigit(DecodeRune(chunk).cp);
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
