/*
 * Feeds outlines to ImportTrees as text and compares the trees it builds, written back as numbered
 * lines, with the expected ones. Import and Outline do that round trip for the table of cases and
 * the line-length tests, and turn a refusal into text too, so one string comparison covers both
 * results. The tests at the end call ImportTrees directly, since they need a failing stream or the
 * nodes themselves.
 */
#include "multitree/import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace multitree {
namespace {

// The trees as an outline of "ID Name" lines, two spaces per level. Also
// checks that every child lists exactly its one parent.
std::string Outline(const std::vector<NodeRef>& roots) {
  std::string out;
  struct Walk {
    std::string& out;
    void operator()(const Node* n, int depth) {
      out += std::string(2 * depth, ' ') + std::to_string(n->ID) + " " + n->Name + "\n";
      for (const Node* c : n->Children()) {
        EXPECT_EQ(c->Parents().size(), 1u) << c->Name;
        if (c->Parents().size() == 1) {
          EXPECT_EQ(c->Parents()[0], n) << c->Name;
        }
        (*this)(c, depth + 1);
      }
    }
  } walk{out};
  for (const NodeRef& r : roots) {
    EXPECT_TRUE(r->IsRoot()) << r->Name;
    walk(r.get(), 0);
  }
  return out;
}

// The outline of what the text imports to, or "error: <message>".
std::string Import(const std::string& text) {
  std::istringstream in(text);
  auto roots = ImportTrees(in);
  // An outline is empty or starts with a root's ID, so it cannot be mistaken for a failure.
  if (!roots) return "error: " + roots.error().Message();
  return Outline(*roots);
}

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  std::string input;
  std::string outline;
};

class ImportTest : public ::testing::TestWithParam<Case> {};

TEST_P(ImportTest, Builds) { EXPECT_EQ(Import(GetParam().input), GetParam().outline); }

// A line stays a possible parent only while later lines are indented deeper. In
// ShrinkingIndentsAllUnderFirst the indents are 0, 8, 4, 2: C drops B, D drops C, and A is left as
// the parent of all three. In IndentedFirstLineStartsATree, C at 1 drops both B at 4 and A at 2,
// so it starts a new tree numbered from 1.
INSTANTIATE_TEST_SUITE_P(
    Outlines, ImportTest,
    ::testing::Values(
        Case{"TabsTwoTrees", "A\n\tB\n\tC\n\t\tD\nE\n", "1 A\n  2 B\n  3 C\n    4 D\n1 E\n"},
        Case{"ShrinkingIndentsAllUnderFirst", "A\n        B\n    C\n  D\n",
             "1 A\n  2 B\n  3 C\n  4 D\n"},
        Case{"AttachToNearestLessIndented", "A\n    B\n  C\n    D\n",
             "1 A\n  2 B\n  3 C\n    4 D\n"},
        // A tab and a space count one each: tab + 4 spaces is as deep as 5
        // spaces, one deeper than 4 spaces.
        Case{"TabCountsAsOneSibling", "A\n     B\n\t    C\n", "1 A\n  2 B\n  3 C\n"},
        Case{"TabCountsAsOneChild", "A\n    B\n\t    C\n", "1 A\n  2 B\n    3 C\n"},
        Case{"BlankLinesSkipped", "A\n  B\n   \n\n\t\n  C\n", "1 A\n  2 B\n  3 C\n"},
        Case{"TrailingSpacesKept", "A  \n  B \t\n", "1 A  \n  2 B \t\n"},
        Case{"InnerSpacesKept", "  buy   milk\n", "1 buy   milk\n"},
        Case{"CRLF", "A\r\n\tB\r\n\tC\r\n\t\tD\r\nE\r\n", "1 A\n  2 B\n  3 C\n    4 D\n1 E\n"},
        Case{"CRAtEndOfInput", "A\r\n\tB\r", "1 A\n  2 B\n"},
        Case{"OnlyOneCRRemoved", "A\r\r\n", "1 A\r\n"},
        Case{"CRInsideLineKept", "A\rB\n", "1 A\rB\n"},
        Case{"NoFinalLineFeed", "A\n B", "1 A\n  2 B\n"},
        Case{"IndentedFirstLineStartsATree", "  A\n    B\n C\nD\n", "1 A\n  2 B\n1 C\n1 D\n"},
        Case{"Empty", "", ""}, Case{"BlankOnly", "\n  \n\t\r\n", ""},
        Case{"NameOf100Bytes", std::string(100, 'n') + "\n", "1 " + std::string(100, 'n') + "\n"},
        // Validation failures carry the line number, blank lines counted.
        Case{"DateNameReserved", "A\n\n   \n  2020-02-29\n", "error: line 4: name is reserved"},
        Case{"NameOf101Bytes", "A\n\t" + std::string(101, 'n') + "\n",
             "error: line 2: invalid node name (name too long)"},
        Case{"FailureAfterTreesBuilt", "A\n B\nC\n" + std::string(101, 'n'),
             "error: line 4: invalid node name (name too long)"}),
    [](const auto& info) { return info.param.name; });

// Line limits: 65536 bytes with the line end, 65535 for a last line without
// one. Indentation fills the line so that the name itself stays valid.
TEST(ImportTrees, LongestLinesAreAccepted) {
  const std::string lf = "A\n" + std::string(65534, ' ') + "B\nC\n";
  EXPECT_EQ(Import(lf), "1 A\n  2 B\n1 C\n");
  // The carriage return takes one of the 65535 bytes before the line feed, so one space fewer
  // fits: 65533 + B + CR.
  const std::string crlf = "A\r\n" + std::string(65533, ' ') + "B\r\nC\r\n";
  EXPECT_EQ(Import(crlf), "1 A\n  2 B\n1 C\n");
  const std::string last = "A\n" + std::string(65534, ' ') + "B";
  EXPECT_EQ(Import(last), "1 A\n  2 B\n");
}

TEST(ImportTrees, LineTooLongFailsWithItsNumber) {
  EXPECT_EQ(Import("A\n\n" + std::string(65535, ' ') + "B\nC\n"), "error: line 3: line too long");
  // Too long by the carriage return alone: 65534 spaces, B and CR make 65536 bytes, and the limit
  // applies before the CR is dropped.
  EXPECT_EQ(Import("A\r\n" + std::string(65534, ' ') + "B\r\n"), "error: line 2: line too long");
  EXPECT_EQ(Import("A\n" + std::string(65535, ' ') + "B"), "error: line 2: line too long");
  EXPECT_EQ(Import(std::string(200000, 'x')), "error: line 1: line too long");
}

// A stream buffer that yields some text and then fails to read.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::string text) : text_(std::move(text)) {
    // The whole text is the read area, so underflow is called only once it is used up. The
    // pointers go into text_, which must not change afterwards.
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // The stream catches the exception and sets badbit, which readLine tests before the end of the
  // input.
  int_type underflow() override { throw std::runtime_error("device error"); }

 private:
  std::string text_;
};

TEST(ImportTrees, ReadFailureFailsWithItsLine) {
  FailingBuf buf("A\n B\n");
  std::istream in(&buf);
  auto roots = ImportTrees(in);
  ASSERT_FALSE(roots);
  EXPECT_EQ(roots.error().Message(), "line 3: cannot read input");
}

TEST(ImportTrees, UnreadableStreamFails) {
  // Opening fails, which sets failbit but not eofbit; the first read then stores 0 bytes, and that
  // count tells it from a line too long.
  std::ifstream in("/nonexistent/outline.txt");
  auto roots = ImportTrees(in);
  ASSERT_FALSE(roots);
  EXPECT_EQ(roots.error().Message(), "line 1: cannot read input");
}

TEST(ImportTrees, NodesAreFreshAndNumberedPerTree) {
  std::istringstream in("A\n B\n  C\n B2\nD\n E\n");
  auto roots = ImportTrees(in);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  const NodeRef& first = (*roots)[0];
  // A, B, C and B2 use 1 to 4; the second tree counts anew with D and E, so its next is 3.
  EXPECT_EQ(first->nextID(), 5);
  EXPECT_EQ((*roots)[1]->nextID(), 3);
  for (const Node* n : first->All()) {
    EXPECT_TRUE(n->Alias.empty());
    EXPECT_EQ(n->Created, 0);
    EXPECT_FALSE(n->Completed.has_value());
  }
}

}  // namespace
}  // namespace multitree
