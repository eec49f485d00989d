// The folding piece by piece (ASCII here, the rest through utf8proc run by
// run) and the byte search must give what the plain forms give: the whole
// text to utf8proc, the word tried at every character.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

#include "alnumcmp/fold.h"
#include "alnumcmp/fold_reference.h"

namespace alnumcmp {
namespace {

// Pieces that meet at the edges that matter: ASCII on either side of
// accents written both ways, marks alone and in a row (which utf8proc
// reorders), letters whose folding is longer or holds a mark, compatibility
// forms, and bytes that are not UTF-8 next to characters they could start
// or end.
rc::Gen<std::string> piece() {
  static const std::vector<std::string> kPieces = {
      "a",    "E",        "e",        "Z",        " ",        "1",
      "é",    "É",        "\xCC\x81", "\xCC\xA3", "\xCD\x85", "\xCC\x88\xCC\xA3",
      "ß",    "ẞ",        "İ",        "Σ",        "ς",        "ﬁ",
      "Ａ",   "①",        "한",       "Å",        "ø",        "æ",
      "कि",   "ǅ",        "\u0344",   "\xC3",     "\xB8",     "\xA9",
      "\xFF", "\xE2\x82", "\xF0\x9F", "😀",        "\xC3",     "\xC3",
      "ø",    "\xB8"};
  return rc::gen::elementOf(kPieces);
}

rc::Gen<std::string> text(size_t most) {
  return rc::gen::map(
      rc::gen::container<std::vector<std::string>>(*rc::gen::inRange<size_t>(0, most), piece()),
      [](const std::vector<std::string>& pieces) {
        std::string out;
        for (const std::string& p : pieces) out += p;
        return out;
      });
}

RC_GTEST_PROP(FoldProperty, PieceByPieceSameAsWhole, ()) {
  const std::string s = *text(12);
  RC_ASSERT(FoldForSearch(s) == reference::FoldForSearch(s));
}

RC_GTEST_PROP(FoldProperty, MatchesSameAsCharacterByCharacter, ()) {
  const std::string word = *text(3);
  // Half the time the text holds the word's bytes, so that matches and
  // near matches (inside a character) come often.
  const std::string text_ = *rc::gen::oneOf(
      text(8), rc::gen::map(rc::gen::pair(text(4), text(4)),
                            [word](const auto& p) { return p.first + word + p.second; }));
  WordMatcher m(word);
  RC_ASSERT(m.Matches(text_) == reference::Matches(word, text_));
}

}  // namespace
}  // namespace alnumcmp
