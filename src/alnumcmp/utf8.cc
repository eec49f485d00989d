#include "alnumcmp/utf8.h"

#include <utf8proc.h>

#include <cstdlib>

namespace alnumcmp {

Rune DecodeRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};

  // utf8proc_iterate accepts exactly the strict forms that the comparison
  // requires (shortest form, no surrogates, nothing above U+10FFFF) and
  // reports anything else as an error; utf8_test.cc pins both sides. An
  // error, or a length the text cannot hold, is one invalid byte.
  utf8proc_int32_t cp = -1;
  const utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                                static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (len <= 0 || static_cast<size_t>(len) > s.size() || cp < 0) return {0xFFFD, 1, false};
  return {static_cast<char32_t>(cp), static_cast<size_t>(len), true};
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  while (!s.empty()) {
    s.remove_prefix(DecodeRune(s).len);
    ++count;
  }
  return count;
}

bool IsValidUTF8(std::string_view s) {
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.len);
  }
  return true;
}

namespace {

// Folds a well-formed UTF-8 text onto out.
void foldValid(std::string_view s, std::string& out) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return;
  }
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t len = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
      &folded,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  if (len < 0) {
    out += s;  // cannot happen for well-formed input; keep the text as it is
  } else {
    out.append(reinterpret_cast<const char*>(folded), static_cast<size_t>(len));
  }
  std::free(folded);
}

}  // namespace

std::string FoldCase(std::string_view s) {
  std::string out;
  FoldCaseInto(s, out);
  return out;
}

void FoldCaseInto(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  size_t start = 0;  // of the well-formed run being gathered
  size_t i = 0;
  while (i < s.size()) {
    const Rune r = DecodeRune(s.substr(i));
    if (r.valid) {
      i += r.len;
      continue;
    }
    foldValid(s.substr(start, i - start), out);
    out += s[i];
    start = ++i;
  }
  foldValid(s.substr(start), out);
}

}  // namespace alnumcmp
