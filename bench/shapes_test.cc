/*
 * Checks the plan of one wide day and one chain, the commands aimed at it, and the targets file.
 * MakeShapes and ShapeTargetsFor get the same task count, and the first test checks that the ids
 * from one match the rows of the other. The other tests start from the targets alone.
 */
#include "bench/shapes.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace bench {
namespace {

constexpr Clock kClock{2026, 12, 15, 1797345000};

// The identifiers the targets name hold what the commands expect.
TEST(ShapesTest, RowsHoldTheWideDayAndTheChain) {
  const Plan p = MakeShapes(10, kClock);
  const ShapeTargets t = ShapeTargetsFor(10, p.targets.today);
  // One day, 10 nodes under it and 10 chain steps make 21 nodes; 10 links from the day and 9
  // between steps make 19.
  ASSERT_EQ(p.nodes.size(), 21u);
  ASSERT_EQ(p.links.size(), 19u);
  EXPECT_EQ(p.nodes[0].name, "2026-12-15");
  EXPECT_EQ(t.today, "2026-12-15");
  int64_t under_day = 0;
  for (const LinkRow& l : p.links) {
    if (l.origin == 1) {
      ++under_day;
    } else {
      EXPECT_EQ(l.dest, l.origin + 1);  // the chain
      EXPECT_GE(l.origin, t.chain_top);
    }
  }
  EXPECT_EQ(under_day, 10);
  // Ids count from 1 and rows from 0, hence the id - 1.
  EXPECT_FALSE(p.nodes[static_cast<size_t>(t.open_task - 1)].completed);
  EXPECT_TRUE(p.nodes[static_cast<size_t>(t.done_task - 1)].completed);
  EXPECT_EQ(p.nodes[static_cast<size_t>(t.chain_top - 1)].name, "Chain step 1");
  EXPECT_GT(t.absent, static_cast<int64_t>(p.nodes.size()));
  for (const NodeRow& n : p.nodes) {
    EXPECT_LE(n.created, kClock.now);
    if (n.completed) {
      EXPECT_LE(*n.completed, kClock.now);
    }
  }
}

TEST(ShapesTest, CommandsNameEveryFailingTarget) {
  const ShapeTargets t = ShapeTargetsFor(5, "2026-12-15");
  // Keeps the test from passing when no fail-link command is in the list.
  bool found = false;
  for (const Command& c : ShapeCommands(t, "/outline")) {
    if (c.key != "fail-link") {
      EXPECT_FALSE(c.writes_errors) << c.key;
      continue;
    }
    found = true;
    EXPECT_TRUE(c.writes_errors);
    ASSERT_EQ(c.args.size(), 7u);
    EXPECT_EQ(c.args[1], "2026-12-15");
    EXPECT_EQ(c.args.back(), std::to_string(t.absent));
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(WideOutline(2), "Wide root\n\tWide line 1\n\tWide line 2\n");
}

TEST(ShapesTest, TargetsFileTellsShapesFromRealistic) {
  std::string templ = (std::filesystem::temp_directory_path() / "arbo-shapes-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::string shapes = templ + "/shapes.targets", realistic = templ + "/graph.targets";
  ASSERT_TRUE(WriteShapeTargets(shapes, ShapeTargetsFor(300, "2026-12-15")));
  std::ofstream(realistic) << "tasks 1000\ntoday 2026-12-15\n";
  auto read = ReadShapeTargets(shapes);
  // The outer value says that the file was read, the inner one that it describes shapes; the
  // realistic file gives the first without the second.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->tasks, 300);
  EXPECT_EQ((*read)->chain_top, 302);
  auto other = ReadShapeTargets(realistic);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  EXPECT_FALSE(ReadShapeTargets(templ + "/missing.targets"));
  std::filesystem::remove_all(templ);
}

}  // namespace
}  // namespace bench
