// The strict UTF-8 decoding that the comparison and text measuring rely on:
// every boundary of the valid forms, from both sides.
#include "alnumcmp/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace alnumcmp {
namespace {

struct DecodeCase {
  std::string bytes;
  char32_t cp;  // U+FFFD for an invalid start
  size_t len;
  bool valid;
};

TEST(DecodeRune, AcceptsOnlyShortestFormsOfScalarValues) {
  const DecodeCase cases[] = {
      // One byte.
      {std::string(1, '\0'), 0x00, 1, true},
      {"\x7F", 0x7F, 1, true},
      {"\x80", 0xFFFD, 1, false},  // a continuation byte alone
      {"\xBF", 0xFFFD, 1, false},
      // Two bytes: C0 and C1 could only start overlong forms.
      {"\xC0\x80", 0xFFFD, 1, false},
      {"\xC1\xBF", 0xFFFD, 1, false},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      // Three bytes: overlong below U+0800, surrogates U+D800 to U+DFFF.
      {"\xE0\x80\x80", 0xFFFD, 1, false},
      {"\xE0\x9F\xBF", 0xFFFD, 1, false},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xED\xA0\x80", 0xFFFD, 1, false},
      {"\xED\xBF\xBF", 0xFFFD, 1, false},
      {"\xEE\x80\x80", 0xE000, 3, true},
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      // Four bytes: overlong below U+10000, nothing above U+10FFFF.
      {"\xF0\x80\x80\x80", 0xFFFD, 1, false},
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
      // Cut short by the end of the text.
      {"\xC3", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 1, false},
      {"\xF0\x9F\x98", 0xFFFD, 1, false},
      // A byte that does not continue the sequence.
      {"\xC3\x41", 0xFFFD, 1, false},
      {"\xE2\x28\xA1", 0xFFFD, 1, false},
      {"\xE2\x82\x41", 0xFFFD, 1, false},
      {"\xF0\x9F\x41\x80", 0xFFFD, 1, false},
      {"\xF0\x9F\x98\xC0", 0xFFFD, 1, false},
      // Only the first character is read.
      {"\xC3\xA9!", 0xE9, 2, true},
      {"\xF0\x9F\x98\x80\x80", 0x1F600, 4, true},
  };
  for (const DecodeCase& c : cases) {
    const Rune r = DecodeRune(c.bytes);
    std::string hex;
    for (unsigned char b : c.bytes) hex += " " + std::to_string(b);
    EXPECT_EQ(r.cp, c.cp) << "bytes" << hex;
    EXPECT_EQ(r.len, c.len) << "bytes" << hex;
    EXPECT_EQ(r.valid, c.valid) << "bytes" << hex;
  }
}

TEST(RuneCount, CountsEachInvalidByteAsOneCharacter) {
  struct Case {
    std::string text;
    size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"(12)", 4},
      {"\xC3\xA9t\xC3\xA9", 3},
      {"a\xF0\x9F\x98\x80z", 3},
      {"\xFF\xFE", 2},
      {"\xE2\x82", 2},          // a cut sequence: each byte alone
      {"\xED\xA0\x80", 3},      // a surrogate: three invalid bytes
      {"\xE2\x94\x80\x80", 2},  // U+2500, then a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(RuneCount(c.text), c.count) << c.text;
}

TEST(IsValidUTF8, WholeTextsOfEveryScriptAndInvalidBytes) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"Buy MILK 2", true},
      {"ΑΘΉΝΑ", true},
      {"CAFE\xCC\x81", true},
      {"A\xFF"
       "B\xC3\xA9",
       false},
      {"\xC3\x89\xE2\x82", false},  // a cut sequence at the end
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUTF8(c.text), c.valid) << c.text;
}

// The encoder the JSON readers use: every length boundary decodes back to
// the same code point, in the shortest form.
TEST(AppendRune, DecodesBackAtEveryLengthBoundary) {
  for (char32_t cp :
       {0x0U, 0x7FU, 0x80U, 0x7FFU, 0x800U, 0xD7FFU, 0xE000U, 0xFFFFU, 0x10000U, 0x10FFFFU}) {
    std::string out = "x";
    AppendRune(out, cp);
    const Rune r = DecodeRune(std::string_view(out).substr(1));
    EXPECT_TRUE(r.valid) << static_cast<uint32_t>(cp);
    EXPECT_EQ(r.cp, cp);
    EXPECT_EQ(r.len, out.size() - 1);
  }
}

}  // namespace
}  // namespace alnumcmp
