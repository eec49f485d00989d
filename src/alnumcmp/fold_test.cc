// Folding for search and whole-character matching, by examples: each script's
// case, accents however they are written, compatibility forms, and bytes
// that are not UTF-8.
#include "alnumcmp/fold.h"
#include "alnumcmp/fold_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace alnumcmp {
namespace {

TEST(FoldForSearch, DropsCaseAndAccentsInEveryScript) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const Case cases[] = {
      {"", ""},
      {"Buy MILK 2", "buy milk 2"},
      {"Café", "cafe"},
      {"CAFE\xCC\x81", "cafe"},  // the accent as a combining mark
      {"\xCC\x81", ""},          // a mark alone folds to nothing
      {"Überprüfen", "uberprufen"},
      {"Straße", "strasse"},
      {"ΆΘΉΝΑ", "αθηνα"},
      {"ΟΔΟΣ οδος", "οδοσ οδοσ"},      // final sigma folds like sigma
      {"\xEF\xAC\x81le", "file"},      // the ligature fi
      {"ＡＢＣ①", "abc1"},             // fullwidth letters, a circled digit
      {"İstanbul", "istanbul"},        // the dot above is a mark
      {"Ørsted æble", "ørsted æble"},  // letters of their own, no accent to drop
      {"A\xFF"
       "B\xC3\xA9",
       "a\xFF"
       "be"},                             // an invalid byte stays as it is
      {"\xC3\x89\xE2\x82", "e\xE2\x82"},  // a cut sequence stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
    EXPECT_EQ(reference::FoldForSearch(c.text), c.folded) << c.text;
  }
}

// A run beyond ASCII longer than the stack buffer of code points.
TEST(FoldForSearch, LongRunsBeyondAscii) {
  std::string text;
  std::string folded;
  for (int i = 0; i < 300; ++i) {
    text += "É\xEF\xAC\x81";  // decomposes to three code points, then folds to "efi"
    folded += "efi";
  }
  EXPECT_EQ(FoldForSearch(text), folded);
  EXPECT_EQ(reference::FoldForSearch(text), folded);
}

TEST(WordMatcher, MatchesWholeCharactersIgnoringCaseAndAccents) {
  struct Case {
    std::string word;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {"cafe", "Café au lait", true},
      {"CAFÉ", "cafe", true},
      {"e\xCC\x81", "é", true},
      {"strasse", "Hauptstraße", true},
      {"tea", "Café", false},
      // A lone lead byte matches only itself alone, never the start of a
      // character; a lone continuation byte never the end of one.
      {"\xC3", "\xC3\xB8l", false},  // ø
      {"\xC3", "\xC3\xA6", false},   // æ
      {"\xB8", "\xC3\xB8", false},
      {"\xC3",
       "a\xC3"
       "b",
       true},                         // the same byte, alone in the name
      {"a\xC3", "A\xC3\xB8", false},  // ends inside ø
      {"a\xC3", "xA\xC3", true},
      {"\xE2\x82", "\xE2\x82\xAC", false},  // inside the euro sign
      {"\xE2\x82", "\xE2\x82!", true},
      {"\xFF", "\xFE", false},  // two invalid bytes are not alike
      {"ø", "\xC3\xB8", true},
      {"\xC3\xB8", "\xC3\xC3\xB8", true},  // after a stray lead byte
  };
  for (const Case& c : cases) {
    WordMatcher m(c.word);
    EXPECT_EQ(m.Matches(c.text), c.matches) << c.word << " in " << c.text;
    EXPECT_EQ(reference::Matches(c.word, c.text), c.matches) << c.word << " in " << c.text;
  }
}

TEST(WordMatcher, EmptyWhenTheWordFoldsToNothing) {
  EXPECT_TRUE(WordMatcher("").Empty());
  EXPECT_TRUE(WordMatcher("\xCC\x81\xCC\x88").Empty());
  EXPECT_FALSE(WordMatcher(" ").Empty());
  EXPECT_FALSE(WordMatcher("\xFF").Empty());
}

}  // namespace
}  // namespace alnumcmp
