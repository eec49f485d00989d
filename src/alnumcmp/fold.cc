#include "alnumcmp/fold.h"

#include <array>
#include <vector>

#include "alnumcmp/fold_options.h"
#include "alnumcmp/utf8.h"

namespace alnumcmp {

namespace {

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds a well-formed text of characters beyond ASCII onto out: utf8proc
// decomposes it into code points, on the stack unless it is long, and they
// are encoded here, with no allocation for a usual name.
void foldRun(std::string_view s, std::string& out) {
  if (s.empty()) return;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  const auto len = static_cast<utf8proc_ssize_t>(s.size());
  std::array<utf8proc_int32_t, 128> local;
  std::vector<utf8proc_int32_t> heap;
  utf8proc_int32_t* cps = local.data();
  utf8proc_ssize_t n = utf8proc_decompose(bytes, len, cps, local.size(), kFoldOptions);
  if (n > static_cast<utf8proc_ssize_t>(local.size())) {
    heap.resize(static_cast<size_t>(n));
    cps = heap.data();
    n = utf8proc_decompose(bytes, len, cps, n, kFoldOptions);
  }
  if (n < 0) {
    out += s;  // cannot happen for well-formed input; keep the text as it is
    return;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t w = utf8proc_encode_char(cps[i], buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(w));
  }
}

// Whether the folded text, read character by character from its start,
// has a character boundary at `at` and another at `at + len`. `from` is a
// boundary at or before `at` (the caller's earlier answer), moved on to the
// last boundary at or before `at`.
bool wholeAt(std::string_view text, size_t& from, size_t at, size_t len) {
  while (from < at) {
    const size_t next = from + DecodeRune(text.substr(from)).len;
    if (next > at) return false;  // `at` falls inside a character
    from = next;
  }
  size_t pos = at;
  while (pos < at + len) pos += DecodeRune(text.substr(pos)).len;
  return pos == at + len;
}

}  // namespace

std::string FoldForSearch(std::string_view s) {
  std::string out;
  FoldForSearchInto(s, out);
  return out;
}

void FoldForSearchInto(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (isAscii(s[i])) {
      size_t end = i + 1;
      while (end < s.size() && isAscii(s[end])) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = lower(s[k]);
      i = end;
      continue;
    }
    // A run beyond ASCII: its well-formed stretches are folded, each
    // invalid byte kept as it is. A multi-byte character holds no ASCII
    // byte, so the run ends where the characters beyond ASCII do.
    size_t start = i;
    while (i < s.size() && !isAscii(s[i])) {
      const Rune r = DecodeRune(s.substr(i));
      if (r.valid) {
        i += r.len;
        continue;
      }
      foldRun(s.substr(start, i - start), out);
      out += s[i];
      start = ++i;
    }
    foldRun(s.substr(start, i - start), out);
  }
}

WordMatcher::WordMatcher(std::string_view word)
    : word_(FoldForSearch(word)), wellFormed_(IsValidUTF8(word_)) {}

bool WordMatcher::Matches(std::string_view text) {
  FoldForSearchInto(text, folded_);
  if (wellFormed_) return folded_.find(word_) != std::string::npos;
  size_t from = 0;
  for (size_t at = folded_.find(word_); at != std::string::npos; at = folded_.find(word_, at + 1)) {
    if (wholeAt(folded_, from, at, word_.size())) return true;
  }
  return false;
}

}  // namespace alnumcmp
