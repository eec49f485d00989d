// Compare skips the start two texts share; the comparison chunk by chunk
// from the start (reference::Compare) must give the same answer for any two
// texts, whatever bytes they hold.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "alnumcmp/alnumcmp.h"
#include "alnumcmp/alnumcmp_reference.h"

namespace alnumcmp {
namespace {

// Pieces that meet at the edges that matter, digits most often: ASCII
// letters, signs and digits, leading zeros, digits of other scripts
// (Arabic-Indic, fullwidth), other multi-byte letters, and bytes that are
// not UTF-8.
rc::Gen<std::string> piece() {
  static const std::vector<std::string> kPieces = {
      "0", "0", "1", "1", "2", "5",    "9", "00", "01", "10",   "٣",    "٠",        "５",   "a",
      "b", "Z", " ", "-", "~", "\x7f", "é", "漢", "😀",  "\xff", "\xc3", "\xe2\x82", "task "};
  return rc::gen::elementOf(kPieces);
}

// A few pieces: short texts meet those edges near their differences.
rc::Gen<std::string> text() {
  return rc::gen::map(
      rc::gen::container<std::vector<std::string>>(*rc::gen::inRange<size_t>(0, 6), piece()),
      [](const std::vector<std::string>& pieces) {
        std::string out;
        for (const std::string& p : pieces) out += p;
        return out;
      });
}

RC_GTEST_PROP(CompareProperty, SameAsChunkByChunkFromTheStart, ()) {
  // A shared start, then two tails: the texts compared most often.
  const std::string shared = *text();
  const std::string left = shared + *text();
  const std::string right = shared + *text();
  RC_ASSERT(Compare(left, right) == reference::Compare(left, right));
  RC_ASSERT(Compare(right, left) == reference::Compare(right, left));
  RC_ASSERT(Compare(left, left) == reference::Compare(left, left));
}

RC_GTEST_PROP(CompareProperty, SameAsChunkByChunkAfterAMultiByteStart, ()) {
  // Names that begin with a letter of another script, or a broken
  // sequence, share it most often: the comparison then looks past it.
  static const std::vector<std::string> kStarts = {"Ü", "é", "٣", "５", "漢", "\xc3", "\xe2\x82"};
  const std::string shared = *rc::gen::elementOf(kStarts) + *text();
  const std::string left = shared + *text();
  const std::string right = shared + *text();
  RC_ASSERT(Compare(left, right) == reference::Compare(left, right));
  RC_ASSERT(Compare(right, left) == reference::Compare(right, left));
}

// Pairs where the shared start ends inside a run of digits, a run of signs
// or a multi-byte character: the skip must start at the run's own start.
TEST(CompareSkip, SameAsChunkByChunkAtTheEdges) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"x1001", "x109"},
                                                                  {"x0001", "x001"},
                                                                  {"ab1", "ab "},
                                                                  {"ab1", "ab~"},
                                                                  {"a 01", "a 1"},
                                                                  {"10a", "10b"},
                                                                  {"7\xc3", "7\xc3\xa9"},
                                                                  {"٣1", "٣2"},
                                                                  {"a٣10", "a٣9"},
                                                                  {"", "0"},
                                                                  {"task 2", "task 10"},
                                                                  {"x", "x"},
                                                                  {"é 10", "é 9"},
                                                                  {"é10", "é9"},
                                                                  {"٣10", "٣9"},
                                                                  {"é a", "é b"},
                                                                  {"\xc3"
                                                                   "1",
                                                                   "\xc3"
                                                                   "2"},
                                                                  {"\xe2\x82"
                                                                   "a",
                                                                   "\xe2\x82"
                                                                   "1"},
                                                                  {"é 1a", "é 1 "},
                                                                  {"٣19", "٣100"},
                                                                  {"\xe2\x82"
                                                                   "900",
                                                                   "\xe2\x82"
                                                                   "92"}};
  for (const auto& [left, right] : pairs) {
    EXPECT_EQ(Compare(left, right), reference::Compare(left, right)) << left << " < " << right;
    EXPECT_EQ(Compare(right, left), reference::Compare(right, left)) << right << " < " << left;
  }
}

}  // namespace
}  // namespace alnumcmp
