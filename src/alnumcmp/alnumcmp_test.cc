#include "alnumcmp/alnumcmp.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace alnumcmp {
namespace {

// Printable form of a text for failure messages: non-ASCII bytes as \xNN.
std::string Show(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return "\"" + out + "\"";
}

struct Case {
  std::string left;
  std::string right;
  bool less;     // Compare(left, right)
  bool greater;  // Compare(right, left)
};

// Non-ASCII digits: ARABIC-INDIC DIGIT THREE (2 bytes), DEVANAGARI DIGIT ONE
// and TWO (3 bytes each), FULLWIDTH DIGIT FIVE (3 bytes).
const std::string kArabic3 = "\xD9\xA3";
const std::string kDeva1 = "\xE0\xA5\xA7";
const std::string kDeva2 = "\xE0\xA5\xA8";
const std::string kFull5 = "\xEF\xBC\x95";
// Latin-1 letters, not digits: SUPERSCRIPT TWO is category No, not Nd.
const std::string kSuper2 = "\xC2\xB2";
const std::string kOSlash = "\xC3\x98";
const std::string kReplacement = "\xEF\xBF\xBD";

void PrintTo(const Case& c, std::ostream* os) { *os << Show(c.left) << " vs " << Show(c.right); }

class CompareTest : public ::testing::TestWithParam<Case> {};

TEST_P(CompareTest, OrdersBothWays) {
  const Case& c = GetParam();
  EXPECT_EQ(Compare(c.left, c.right), c.less) << Show(c.left) << " < " << Show(c.right);
  EXPECT_EQ(Compare(c.right, c.left), c.greater) << Show(c.right) << " < " << Show(c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareTest,
    ::testing::Values(
        // Runs of digits compare by value.
        Case{"a2", "a10", true, false}, Case{"task 2", "task 10", true, false},
        Case{"9", "10", true, false}, Case{"a2b", "a2c", true, false},
        Case{"a10b", "a9c", false, true},
        // Leading zeros: more zeros sort first, and decide at once.
        Case{"x01", "x1", true, false}, Case{"01b", "1a", true, false},
        Case{"a001z", "a01a", true, false},
        // Identical numeric chunks go on to the next chunk.
        Case{"v1.2", "v1.10", true, false},
        // Prefixes and bytes.
        Case{"abc", "abc1", true, false},
        // "a-" is one non-digit chunk against the chunk "a" of "a1", of which
        // it is no prefix: the shorter "a" sorts first, the hyphen is never
        // weighed against the digit.
        Case{"a-", "a1", false, true}, Case{"", "a", true, false}, Case{"", "", false, false},
        Case{"same 12 text", "same 12 text", false, false}, Case{"Zeta", "alpha", true, false},
        Case{"1abc", "abc", true, false},
        // Digit runs far longer than any machine integer.
        Case{"item100", "item" + std::string(20, '9'), true, false},
        Case{"n" + std::string(30, '9') + "8", "n" + std::string(30, '9') + "9", true, false},
        // Digits of other scripts form numeric chunks and compare by their
        // bytes after zero padding.
        Case{kArabic3, "10", false, true}, Case{"3", kArabic3, true, false},
        Case{"a" + kDeva1 + kDeva2, "a" + kDeva1 + kDeva2, false, false},
        Case{"a" + kDeva1, "a" + kDeva2, true, false},
        Case{"x" + kFull5 + "y", "x" + kFull5 + "z", true, false},
        // A digit of another script continues an ASCII digit run.
        Case{"1" + kArabic3 + "a", "1" + kArabic3 + "b", true, false},
        // Superscript two is no digit: "a" + it is one non-numeric chunk.
        Case{"a" + kSuper2, "a2", false, true},
        // Invalid bytes read as U+FFFD: different invalid bytes are equal,
        // and equal to U+FFFD itself.
        Case{"a\xFF"
             "b",
             "a\xFE"
             "b",
             false, false},
        Case{"a\xFF", "a" + kReplacement, false, false},
        Case{"\xC3", "\x80", false, false},                  // truncated lead, lone continuation
        Case{"\xE0\x80\x80", "\xFF\xFF\xFF", false, false},  // overlong form
        Case{"\xED\xA0\x80", "\xFF\xFF\xFF", false, false},  // surrogate
        Case{"z", "\xFF", true, false},
        // An invalid byte ends a digit run like any non-digit.
        Case{"12\xFF"
             "3",
             "12\xFF"
             "10",
             true, false},
        Case{"12\xFF", "12" + kOSlash, false, true}));

// The comparison is not a strict weak order across scripts: a numeric chunk
// against a non-numeric one compares by bytes, numeric chunks by padded bytes.
// Sorts that use it must cope with this cycle.
TEST(CompareTest, MixedScriptDigitsFormACycle) {
  EXPECT_TRUE(Compare("1000", kOSlash));
  EXPECT_TRUE(Compare(kOSlash, kArabic3));
  EXPECT_TRUE(Compare(kArabic3, "1000"));
}

}  // namespace
}  // namespace alnumcmp
