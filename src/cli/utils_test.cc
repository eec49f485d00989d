#include "cli/utils.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "cli/exit_status.h"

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

// Each word comes back from a POSIX shell (or, with control characters,
// from bash, zsh or ksh) as the one argument it was.
TEST(ShellQuoted, QuotesWhatAShellWouldSplitOrExpand) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {{"arbo", "add", "-p", "2026-12-15", "milk"}, "arbo add -p 2026-12-15 milk"},
           {{"arbo", "add", "buy milk"}, "arbo add 'buy milk'"},
           {{"arbo", "add", ""}, "arbo add ''"},
           {{"arbo", "add", "it's"}, "arbo add 'it'\\''s'"},
           {{"arbo", "add", "$HOME", "*", "~x", "a;b", "\"q\""},
            "arbo add '$HOME' '*' '~x' 'a;b' '\"q\"'"},
           {{"arbo", "add", "a=b,c:d@e%f+g/h.i_j"}, "arbo add a=b,c:d@e%f+g/h.i_j"},
           {{"arbo", "add", "Caf\xc3\xa9"}, "arbo add Caf\xc3\xa9"},
           {{"arbo", "add", "a\nb\tc'\\\x1b"}, "arbo add $'a\\nb\\tc\\'\\\\\\x1b'"},
           // What a terminal would not show as itself: C1 controls and bytes
           // outside well-formed UTF-8, escaped byte by byte; the rest of
           // the word stays raw.
           {{"arbo", "add", "caf\xc3\xa9 \xc2\x9b"}, "arbo add $'caf\xc3\xa9 \\xc2\\x9b'"},
           {{"arbo", "add",
             "a\xff"
             "b"},
            "arbo add $'a\\xff"
            "b'"},
           {{"arbo", "add", "caf\xc3"}, "arbo add $'caf\\xc3'"},
           {{"arbo", "add", "\xed\xa0\x80"}, "arbo add $'\\xed\\xa0\\x80'"},
       }) {
    EXPECT_EQ(shellQuoted(c.words), c.want) << c.want;
    // A line quoted so is one a terminal shows as it is.
    EXPECT_EQ(quotedForTerminal(c.want), c.want);
  }
}

// A line stored with characters that a terminal would not show as
// themselves comes back with each as an escape that means the same bytes
// where it stands.
TEST(QuotedForTerminal, EscapesWhatATerminalWouldNotShowWhereItStands) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {R"(arbo add 'it'\''s')", R"(arbo add 'it'\''s')"},
           {"arbo add a\x9b"
            "b",
            R"(arbo add a$'\x9b'b)"},
           {"arbo add 'a \x1b b'", R"(arbo add 'a '$'\x1b'' b')"},
           {"arbo add 'it'\\''s\n'", R"(arbo add 'it'\''s'$'\n''')"},
           {"arbo add $'a\x9b'", R"(arbo add $'a\x9b')"},
           {"arbo add $'\\''\x9b", R"(arbo add $'\''$'\x9b')"},
           // A backslash before such a character stands for itself in
           // $'...' and in double quotes, and only quotes it outside them.
           {"arbo add $'a\\\x9b'", R"(arbo add $'a\\\x9b')"},
           {"arbo add \"a\\\x9b\"", R"(arbo add "a"$'\\\x9b'"")"},
           {"arbo add a\\\x1b", R"(arbo add a$'\x1b')"},
           {"arbo add \"a\tb\"", R"(arbo add "a"$'\t'"b")"},
           // A quote left open (not a line of ours) still gets no raw byte.
           {"arbo add 'open\x9b", R"(arbo add 'open'$'\x9b'')"},
       }) {
    EXPECT_EQ(quotedForTerminal(c.in), c.want) << c.in;
  }
}

// Every message ends in exactly one newline, whether or not it had one; the
// status comes back for the action to return.
TEST(FailureFunctions, FailWritesOneLineAndGivesOne) {
  EXPECT_EXIT(std::_Exit(fail("boom")), testing::ExitedWithCode(1), "^boom\n$");
  EXPECT_EXIT(std::_Exit(fail("boom\n")), testing::ExitedWithCode(1), "^boom\n$");
  EXPECT_EXIT(std::_Exit(fail("")), testing::ExitedWithCode(1), "^\n$");
}

TEST(FailureFunctions, FailfFormatsAndGivesOne) {
  EXPECT_EXIT(std::_Exit(failf("Couldn't create node: {}", "cycles are not allowed")),
              testing::ExitedWithCode(1), "^Couldn't create node: cycles are not allowed\n$");
}

TEST(FailureFunctions, ErrfWritesAndGoesOn) {
  // The block exits with 3, unlike die's 1, which proves that both errf calls returned.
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
