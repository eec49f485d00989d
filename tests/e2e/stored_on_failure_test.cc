// End-to-end tests of failures that must leave the file as it was: a
// command that reports a failure has stored nothing of what failed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// A parent that does not exist is named as missing before anything is
// stored, also when the new row would have received its very identifier.
TEST(StoredOnFailure, MissingParentIsMissingWhateverTheNewIdentifier) {
  Sandbox sb;
  ExpectRun(sb.Run({"add", "-p", "1", "y"}), "",
            "Couldn't create node: link origin does not exist\n", 1);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "0\n");

  Prepare(sb, {"add", "-r", "a"});  // 1
  ExpectRun(sb.Run({"add", "-p", "2", "y"}), "",
            "Couldn't create node: link origin does not exist\n", 1);
  RunOptions outline;
  outline.stdin_text = "t\n\tu\n";
  ExpectRun(sb.Run({"import", "-p", "2"}, outline), "Imported 0 trees (0 nodes)\n",
            "Couldn't import tree: link origin does not exist\n", 0);
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes"), "1|a\n");
}

// With the links table gone, a node can be inserted but not loaded back:
// the command fails, and the node is not stored either.
TEST(StoredOnFailure, NodeThatCannotBeLoadedBackIsNotStored) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "a"});
  sb.Sql("DROP TABLE links");
  ExpectRun(sb.Run({"add", "-r", "x"}), "", "Couldn't create node: no such table: links\n", 1);
  RunOptions outline;
  outline.stdin_text = "t\n";
  ExpectRun(sb.Run({"import", "-r"}, outline), "Imported 0 trees (0 nodes)\n",
            "Couldn't import tree: no such table: links\n", 0);
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes"), "a\n");
}

}  // namespace
}  // namespace e2e
