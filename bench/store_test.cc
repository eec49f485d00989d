/*
 * Writes plans to disk and reads them back. The graph test goes through the program's own database
 * handle, so it checks that the rows suit the program's loader and not just that they were stored.
 * The targets tests cover a full round trip, a file with bad values and an absent file, and the
 * last test covers the path rule. The fixture's directory is made anew for each test and removed
 * after it.
 */
#include "bench/store.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "db/db.h"

namespace bench {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "arbo-bench-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // With the error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// The program loads the written file as one graph, row for row as planned,
// and the stored completion matches its own order of children.
TEST_F(StoreTest, ProgramLoadsTheWrittenGraph) {
  const Plan plan = MakePlan({.tasks = 100, .days = 14}, LocalNow());
  const std::string path = File("graph.db");
  // Not a database, so WriteDatabase has to replace the file rather than open it. The temporary
  // stream is closed at the end of the statement, before the write starts.
  std::ofstream(path) << "an older file in the way";
  ASSERT_TRUE(WriteDatabase(path, plan));

  auto opened = db::Database::New(path);
  ASSERT_TRUE(opened) << opened.error().Message();
  auto& database = *opened;
  auto graph = database->GetGraph(plan.targets.project);
  ASSERT_TRUE(graph && *graph);

  std::vector<multitree::Node*> all = (*graph)->All();
  // Loading from the project alone must reach every planned node, so the plan has to be one
  // connected graph.
  ASSERT_EQ(all.size(), plan.nodes.size());
  std::set<std::pair<int64_t, int64_t>> loaded_links;
  for (const multitree::Node* n : all) {
    // Row i holds id i + 1; at() throws if a loaded id lies outside the plan.
    const NodeRow& row = plan.nodes.at(static_cast<size_t>(n->ID - 1));
    EXPECT_EQ(n->Name, row.name);
    EXPECT_EQ(n->Alias, row.alias);
    EXPECT_EQ(n->Created, row.created);
    EXPECT_EQ(n->Completed, row.completed);
    for (const multitree::Node* c : n->Children()) loaded_links.emplace(n->ID, c->ID);
  }
  // Sets compare the links without regard to their order, which may differ between the plan and
  // the loaded graph.
  std::set<std::pair<int64_t, int64_t>> planned_links;
  for (const LinkRow& l : plan.links) planned_links.emplace(l.origin, l.dest);
  EXPECT_EQ(loaded_links, planned_links);

  // Loaded from itself, a completed node's first child holds its time.
  for (const multitree::Node* n : all) {
    // Leaves have no first child, and open nodes have no time to compare.
    if (n->IsLeaf() || !n->IsCompleted()) continue;
    auto own = database->GetGraph(n->ID);
    ASSERT_TRUE(own && *own);
    EXPECT_EQ((*own)->Children().front()->Completed, n->Completed) << n->ID;
  }
}

TEST_F(StoreTest, TargetsRoundTrip) {
  const Targets t = MakePlan({.tasks = 200, .days = 30}, LocalNow()).targets;
  const std::string path = File("graph.targets");
  ASSERT_TRUE(WriteTargets(path, t));
  auto read = ReadTargets(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->tasks, t.tasks);
  EXPECT_EQ(read->today, t.today);
  EXPECT_EQ(read->project, t.project);
  EXPECT_EQ(read->area, t.area);
  EXPECT_EQ(read->task, t.task);
  EXPECT_EQ(read->done_task, t.done_task);
  EXPECT_EQ(read->aliased_task, t.aliased_task);
  EXPECT_EQ(read->two_day_task, t.two_day_task);
  EXPECT_EQ(read->second_day, t.second_day);
  EXPECT_EQ(read->free_day, t.free_day);
}

TEST_F(StoreTest, TargetsFileWithMissingOrBadValuesIsRefused) {
  const std::string path = File("graph.targets");
  // Zero is not a positive id and "x" is not a number, while task and free_day are absent; the one
  // error has to name all four.
  std::ofstream(path) << "tasks 1000\ntoday 2026-12-15\nproject 0\narea x\n";
  auto read = ReadTargets(path);
  ASSERT_FALSE(read);
  for (const char* key : {"project", "area", "task", "free_day"}) {
    EXPECT_NE(read.error().find(key), std::string::npos) << read.error();
  }
  EXPECT_FALSE(ReadTargets(File("none.targets")));
}

TEST(TargetsPathTest, ReplacesTheDatabaseEnding) {
  EXPECT_EQ(TargetsPath("/tmp/graph-1000.db"), "/tmp/graph-1000.targets");
  EXPECT_EQ(TargetsPath("graph"), "graph.targets");
}

}  // namespace
}  // namespace bench
