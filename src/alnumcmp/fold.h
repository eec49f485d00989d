// Looking for a word inside texts, ignoring case and accents, by whole
// characters.
//
// Word and text are both folded: Unicode case folding and compatibility
// decomposition (NFKD), then every combining mark (categories Mn, Mc and Me)
// dropped. "CAFÉ", "Café", "Cafe\u0301" and "cafe" all fold to "cafe",
// "Straße" to "strasse", "ﬁle" to "file", "ΆΘΗΝΑ" to "αθηνα". Pure ASCII
// folds to lower case.
//
// A byte that is not part of well-formed UTF-8 is a character of its own,
// kept as it is: it folds to itself and matches only the same byte standing
// alone. A match begins and ends between characters of the folded text, so
// a lone lead byte "\xC3" never matches inside "ø" (C3 B8), and a lone
// continuation byte never matches the end of one.
#pragma once

#include <string>
#include <string_view>

namespace alnumcmp {

// The folded text.
[[nodiscard]] std::string FoldForSearch(std::string_view s);
// FoldForSearch into out, which it replaces: a caller folding text after
// text reuses one buffer. Runs of ASCII are folded here; utf8proc sees only
// the runs of other characters, once per run.
void FoldForSearchInto(std::string_view s, std::string& out);

// A word to look for, folded once. The plain forms that the tests hold
// these to are in fold_reference.h.
class WordMatcher {
 public:
  explicit WordMatcher(std::string_view word);

  // Whether the word folds to nothing (it is empty, or only marks): such a
  // word would match every text.
  [[nodiscard]] bool Empty() const { return word_.empty(); }

  // Whether the folded text holds the folded word, by whole characters.
  [[nodiscard]] bool Matches(std::string_view text);

 private:
  std::string word_;
  // Whether the folded word is well-formed UTF-8. Then every place where
  // its bytes stand in a folded text is a whole-character match, as UTF-8
  // is self-synchronising; otherwise each place is checked.
  bool wellFormed_ = true;
  std::string folded_;  // the buffer for each text
};

}  // namespace alnumcmp
