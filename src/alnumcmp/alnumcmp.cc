#include "alnumcmp/alnumcmp.h"

#include "alnumcmp/chunks.h"
#include "alnumcmp/utf8.h"

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  Rune Peek() const {
    const auto b0 = static_cast<unsigned char>(rest_[0]);
    if (b0 < 0x80) return {b0, 1, true};  // as DecodeRune, without the call
    return DecodeRune(rest_);
  }

  // The text not read yet.
  std::string_view Rest() const { return rest_; }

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
  // Consumes it without keeping it.
  void Skip(const Rune& r) { rest_.remove_prefix(r.len); }

 private:
  std::string_view rest_;
};

// Whether the next character is a digit; false at the end of the text.
bool firstRuneIsDigit(const Reader& reader) {
  if (reader.AtEnd()) return false;
  return isDigit(reader.Peek().cp);
}

// The next maximal run of digits or of non-digits, in UTF-8; empty at the
// end of the text, however often it is read there. A run of valid
// characters is its own bytes, and is given as a view of the text; one
// with an invalid byte is written out into `store`, with U+FFFD for each
// such byte, and given as a view of that.
std::string_view readChunk(Reader& reader, std::string& store) {
  if (reader.AtEnd()) return {};
  const bool digits = firstRuneIsDigit(reader);
  const std::string_view start = reader.Rest();
  size_t valid = 0;  // bytes of the run before its first invalid byte
  bool copied = false;
  while (!reader.AtEnd()) {
    const Rune r = reader.Peek();
    if (isDigit(r.cp) != digits) break;
    if (!r.valid && !copied) {
      store.assign(start.substr(0, valid));
      copied = true;
    }
    if (copied) {
      reader.Consume(r, store);
    } else {
      reader.Skip(r);
      valid += r.len;
    }
  }
  return copied ? std::string_view(store) : start.substr(0, valid);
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

bool CompareChunks(std::string_view left, std::string_view right) {
  Reader l(left);
  Reader r(right);
  std::string storeA, storeB;
  while (true) {
    const std::string_view a = readChunk(l, storeA);
    const std::string_view b = readChunk(r, storeB);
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

namespace {

bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool Compare(std::string_view left, std::string_view right) {
  // Most texts compared share a start, or none, and differ within a run of
  // ASCII letters and signs. Over the ASCII bytes both share, every chunk
  // that ends before the last shared byte's own chunk is the same in both,
  // with the same ends (a change of digit and non-digit), and compares
  // equal: the comparison starts at that last chunk instead.
  const size_t n = left.size() < right.size() ? left.size() : right.size();
  size_t p = 0;
  while (p < n && left[p] == right[p] && static_cast<unsigned char>(left[p]) < 0x80) ++p;
  size_t from = 0;
  if (p > 0) {
    const bool digits = isAsciiDigit(static_cast<unsigned char>(left[p - 1]));
    from = p - 1;
    while (from > 0 && isAsciiDigit(static_cast<unsigned char>(left[from - 1])) == digits) --from;
  }
  if (p < n) {
    // Two different ASCII bytes that are no digits: the run of non-digits
    // that holds them in both texts (begun before them, or there after a
    // run of digits both share) differs first there, whatever follows.
    const auto a = static_cast<unsigned char>(left[p]);
    const auto b = static_cast<unsigned char>(right[p]);
    if (a < 0x80 && b < 0x80 && a != b && !isAsciiDigit(a) && !isAsciiDigit(b)) return a < b;
    // A shared multi-byte character: look on to the first byte that
    // differs. Where both texts hold an ASCII byte there, every character
    // before it reads the same in both (a sequence broken by that byte is
    // an invalid byte in both).
    if (a == b) {
      size_t q = p + 1;
      while (q < n && left[q] == right[q]) ++q;
      if (q < n) {
        const auto c = static_cast<unsigned char>(left[q]);
        const auto d = static_cast<unsigned char>(right[q]);
        const auto before = static_cast<unsigned char>(left[q - 1]);
        if (c < 0x80 && d < 0x80) {
          const bool cDigit = isAsciiDigit(c);
          const bool dDigit = isAsciiDigit(d);
          // Two non-digits: as above.
          if (!cDigit && !dDigit) return c < d;
          // Two digits after an ASCII non-digit: a run of digits begins
          // there in both, and every run before it is the same in both.
          if (cDigit && dDigit && before < 0x80 && !isAsciiDigit(before)) {
            return CompareChunks(left.substr(q), right.substr(q));
          }
        }
      }
    }
  }
  return CompareChunks(left.substr(from), right.substr(from));
}

}  // namespace alnumcmp
