/*
 * Folds texts for search and finds a word by trying it at successive characters. Matches folds
 * both sides with FoldForSearch, then cuts them into slices with characters. The slices view the
 * folded strings, which must outlive them.
 */
#include "alnumcmp/fold_reference.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "alnumcmp/fold_options.h"
#include "alnumcmp/utf8.h"

namespace alnumcmp::reference {

namespace {

void foldValid(std::string_view s, std::string& out) {
  if (s.empty()) return;
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t len =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                   static_cast<utf8proc_ssize_t>(s.size()), &folded, kFoldOptions);
  if (len < 0) {
    out += s;
  } else {
    out.append(reinterpret_cast<const char*>(folded), static_cast<size_t>(len));
  }
  // utf8proc_map allocates its result with malloc; after an error the pointer is null and free
  // does nothing.
  std::free(folded);
}

// The text's characters, each invalid byte one of them.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const size_t len = DecodeRune(s).len;
    out.push_back(s.substr(0, len));
    s.remove_prefix(len);
  }
  return out;
}

}  // namespace

std::string FoldForSearch(std::string_view s) {
  std::string out;
  size_t start = 0;  // of the well-formed run being gathered
  size_t i = 0;
  while (i < s.size()) {
    const Rune r = DecodeRune(s.substr(i));
    if (r.valid) {
      i += r.len;
      continue;
    }
    // The run ends before the invalid byte: "A\xFFB" gives "a", the raw byte, then "b".
    foldValid(s.substr(start, i - start), out);
    out += s[i];
    start = ++i;
  }
  foldValid(s.substr(start), out);
  return out;
}

bool Matches(std::string_view word, std::string_view text) {
  const std::string w = FoldForSearch(word);
  const std::string t = FoldForSearch(text);
  const std::vector<std::string_view> wc = characters(w);
  const std::vector<std::string_view> tc = characters(t);
  if (wc.empty()) return true;
  // Adding on the left avoids unsigned wraparound: a word of 3 characters against a text of 2
  // tries nothing.
  for (size_t i = 0; i + wc.size() <= tc.size(); ++i) {
    bool all = true;
    // Slices compare whole, so a lone C3 differs from C3 B8.
    for (size_t k = 0; k < wc.size() && all; ++k) all = tc[i + k] == wc[k];
    if (all) return true;
  }
  return false;
}

}  // namespace alnumcmp::reference
