// End-to-end tests of how names and aliases reach a terminal: control
// characters and malformed bytes are shown as visible \xHH escapes, never
// written raw; to a file or a pipe they go exactly as stored.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// A root whose name clears the screen, and its child whose name holds a line
// feed and a raw 0x9B (CSI to an 8-bit terminal) and whose alias rings the
// bell.
void PrepareHostileNames(const Sandbox& sb) {
  Prepare(sb, {"add", "-r", "evil\x1b[2J"});        // 1
  Prepare(sb, {"add", "-p", "1", "nl\nname\x9b"});  // 2
  Prepare(sb, {"alias", "2", "al\x07"});
}

// A terminal with colour off, so that the lines show only the escaping.
RunOptions DumbTerminal() {
  RunOptions o = OnTerminal();
  o.env["TERM"] = "dumb";
  return o;
}

TEST(SafeDisplay, EveryListingEscapesNamesAndAliasesOnATerminal) {
  Sandbox sb;
  PrepareHostileNames(sb);
  const std::string root = "[ ] evil\\x1b[2J (1)";
  const std::string child = "[ ] nl\\x0aname\\x9b (2:al\\x07)";

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"tree", "1"}, root + "\n \xe2\x94\x94\xe2\x94\x80\xe2\x94\x80" + child + "\n"},
           {{"list", "1"}, child + "\n"},
           {{"ls"}, root + "\n"},
       }) {
    SCOPED_TRACE(c.args[0]);
    ExpectRun(sb.Run(c.args, DumbTerminal()), c.out, "", 0);
  }

  RunResult stat = sb.Run({"stat", "2"}, DumbTerminal());
  EXPECT_EQ(stat.status, 0);
  EXPECT_NE(stat.out.find("\nName: nl\\x0aname\\x9b\n"), std::string::npos) << stat.out;
  EXPECT_NE(stat.out.find("\nAlias: al\\x07\n"), std::string::npos) << stat.out;

  // With colour on, the escapes stand inside the coloured pieces.
  ExpectRun(sb.Run({"list", "1"}, OnTerminal()),
            "\x1b[36m[ ]\x1b[0m nl\\x0aname\\x9b \x1b[36m(2:al\\x07)\x1b[0m\n", "", 0);
  ExpectRun(sb.Run({"ls"}, OnTerminal()),
            "\x1b[36m[ ]\x1b[0m \x1b[1mevil\\x1b[2J\x1b[0m \x1b[36m(1)\x1b[0m\n", "", 0);

  // import's drawings, and remove's report.
  RunOptions input = DumbTerminal();
  input.stdin_text = "imported\x1b[1m\n\tC1 \xc2\x9b and Latin-1 \xe9\n";
  ExpectRun(sb.Run({"import", "-r"}, input),
            "[ ] imported\\x1b[1m (3)\n"
            " \xe2\x94\x94\xe2\x94\x80\xe2\x94\x80[ ] C1 \\xc2\\x9b and Latin-1 \\xe9 (4)\n"
            "Imported 1 trees (2 nodes)\n",
            "", 0);
  ExpectRun(sb.Run({"rm", "-r", "-v", "1"}, DumbTerminal()),
            "Removed: " + root + " \nRemoved: " + child + " \n", "", 0);
}

// A file or a pipe gets the bytes as stored, and the names stay stored as
// given whatever was displayed.
TEST(SafeDisplay, PipesGetNamesAsStored) {
  Sandbox sb;
  PrepareHostileNames(sb);
  ExpectRun(sb.Run({"tree", "1"}),
            "[ ] evil\x1b[2J (1)\n"
            " \xe2\x94\x94\xe2\x94\x80\xe2\x94\x80[ ] nl\nname\x9b (2:al\x07)\n",
            "", 0);
  RunResult stat = sb.Run({"stat", "2"});
  EXPECT_NE(stat.out.find("\nName: nl\nname\x9b\nStatus"), std::string::npos) << stat.out;
  EXPECT_NE(stat.out.find("\nAlias: al\x07\n"), std::string::npos) << stat.out;
  EXPECT_EQ(sb.Sql("SELECT hex(node_name), hex(node_alias) FROM nodes ORDER BY node_id;"),
            "6576696C1B5B324A|\n6E6C0A6E616D659B|616C07\n");
}

}  // namespace
}  // namespace e2e
