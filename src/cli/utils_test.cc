#include "cli/utils.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Capitalize, UpperCasesOnlyTheFirstCharacter) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"x", "X"},
                                         {"node does not exist", "Node does not exist"},
                                         {"Already upper", "Already upper"},
                                         {"1 stays", "1 stays"}}) {
    EXPECT_EQ(capitalize(c.in), c.want) << c.in;
  }
}

// Every message ends in exactly one newline, whether or not it had one.
TEST(FailureFunctions, DieWritesOneLineAndExitsOne) {
  EXPECT_EXIT(die("boom"), testing::ExitedWithCode(1), "^boom\n$");
  EXPECT_EXIT(die("boom\n"), testing::ExitedWithCode(1), "^boom\n$");
  EXPECT_EXIT(die(""), testing::ExitedWithCode(1), "^\n$");
}

TEST(FailureFunctions, DiefFormatsThenExitsOne) {
  EXPECT_EXIT(dief("Couldn't create node: {}", "cycles are not allowed"),
              testing::ExitedWithCode(1), "^Couldn't create node: cycles are not allowed\n$");
}

TEST(FailureFunctions, ErrfWritesAndGoesOn) {
  EXPECT_EXIT(
      {
        errf("first {}", 1);
        errf("second\n");
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "^first 1\nsecond\n$");
}

}  // namespace
}  // namespace cli
