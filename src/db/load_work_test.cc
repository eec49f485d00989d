// The work of the loads a command makes after its last load gave the
// tables in memory up, and of the loads of nodes that stand alone: counted
// in statements, table reads and nodes made, so that a slow step does not
// come back unseen.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/graph_sources.h"
#include "multitree/testutil.h"

namespace db {
namespace {

using multitree::testing::Describe;
using multitree::testing::Graph;
using testing::DbTest;
using testing::ErrorOf;
using testing::ReadFile;
using testing::WriteFile;

constexpr int kWide = 600;

// W with kWide completed children but the last, which is also planned for
// a day whose other task is completed: removing, checking or moving the
// last open child completes W and the day.
class LoadWorkTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    int64_t done = 0;
    ASSERT_TRUE(db_->InOneTransaction([&] {
                     wide_ = Add("W");
                     for (int i = 1; i < kWide; ++i) Add("w" + std::to_string(i), wide_);
                     last_ = Add("last", wide_);
                     done = AddToDay("2021-03-01", "done");
                     day_ = done - 1;
                     Link(day_, last_);
                   })
                    .has_value());
    for (int64_t c = wide_ + 1; c < last_; ++c) SetCompleted(c, 1000 + c);
    SetCompleted(done, 999);
    file_ = ReadFile(path_);
  }

  // A connection of its own to a fresh copy of the file, and the rows after
  // `change` ran on it; the tables read, the nodes made and the most alive at
  // once by the change.
  struct Run {
    std::string rows;
    int64_t reads = 0;
    int64_t nodes = 0;
    int64_t peak = 0;  // the most nodes alive at once beyond those before
  };
  Run RunOnCopy(const std::string& name, bool hint,
                const std::function<bool(DatabaseImpl&)>& change) {
    const std::string copy = dir_.File(name);
    WriteFile(copy, file_);
    auto opened = DatabaseImpl::Open(copy);
    EXPECT_TRUE(opened.has_value());
    if (!opened) return {};
    DatabaseImpl& db = **opened;
    if (hint) db.LastLoad();
    Run r;
    const int64_t reads = db.TEST_Stats().snapshotsRead;
    const int64_t nodes = db.TEST_Stats().nodesLoaded;
    const int64_t alive = multitree::NodesAlive();
    multitree::ResetNodesAlivePeak();
    EXPECT_TRUE(change(db));
    r.peak = multitree::NodesAlivePeak() - alive;
    r.reads = db.TEST_Stats().snapshotsRead - reads;
    r.nodes = db.TEST_Stats().nodesLoaded - nodes;
    testing::RawConn raw(copy);
    r.rows = raw.Rows("SELECT * FROM nodes ORDER BY node_id") + "--\n" +
             raw.Rows("SELECT * FROM links ORDER BY link_id");
    return r;
  }

  int64_t wide_ = 0, last_ = 0, day_ = 0;
  std::string file_;
};

// Each parent query scans every link, so a walk by queries of more than a
// node or two costs more than reading the tables: a load after the last
// load reads them after a few statements, where it used to walk up to 256
// nodes by queries (two statements each) first. A chain meets its nodes one
// by one.
TEST_F(LoadWorkTest, ALoadAfterTheLastLoadStopsItsQueriesAtTheWorkOfAReadOfTheTables) {
  constexpr int kChain = 300;
  int64_t top = 0;
  ASSERT_TRUE(db_->InOneTransaction([&] {
                   top = Add("c0");
                   for (int64_t i = 1, prev = top; i < kChain; ++i) prev = Add("c", prev);
                 })
                  .has_value());
  ASSERT_TRUE(db_->GetGraph(top).has_value());
  db_->LastLoad();
  auto last = db_->GetGraph(top);
  ASSERT_TRUE(last.has_value() && *last) << ErrorOf(last);
  const int64_t statements = db_->TEST_Stats().statementsRun;
  const int64_t reads = db_->TEST_Stats().snapshotsRead;
  auto later = db_->GetGraph(top);
  ASSERT_TRUE(later.has_value() && *later) << ErrorOf(later);
  EXPECT_EQ((*later)->All().size(), static_cast<size_t>(kChain));
  EXPECT_LE(db_->TEST_Stats().statementsRun - statements, 16);
  EXPECT_EQ(db_->TEST_Stats().snapshotsRead, reads + 1);
}

// A load of a node that no link joins to another frees nothing, and the
// hint stays for the load after it: a link from a new root reads the
// tables once, for the origin, not again for its target.
TEST_F(LoadWorkTest, ALoneNodesLoadLeavesTheHintToTheNextLoad) {
  const int64_t root = Add("root");
  file_ = ReadFile(path_);
  const Run plain = RunOnCopy(
      "plain.db", false, [&](DatabaseImpl& db) { return db.CreateLink(root, wide_).has_value(); });
  const Run hinted = RunOnCopy(
      "hinted.db", true, [&](DatabaseImpl& db) { return db.CreateLink(root, wide_).has_value(); });
  EXPECT_EQ(hinted.rows, plain.rows);
  EXPECT_EQ(plain.reads, 1);
  EXPECT_EQ(hinted.reads, 1);
  EXPECT_NE(hinted.rows.find("|" + std::to_string(root) + "|" + std::to_string(wide_) + "\n"),
            std::string::npos);
}

// A new root is its graph alone: it is loaded by queries, without reading
// the tables, unless a link of a damaged file names its identifier, which
// the queries then find.
TEST_F(LoadWorkTest, ANewRootIsLoadedWithoutReadingTheTables) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a link names the new identifier" : "no link names it");
    const std::string copy = dir_.File(damaged ? "damaged.db" : "plain.db");
    WriteFile(copy, file_);
    const int64_t next = day_ + 2;
    if (damaged) {
      testing::RawConn raw(copy);
      raw.Exec("INSERT INTO links (origin_id, dest_id) VALUES (" + std::to_string(wide_) + ", " +
               std::to_string(next) + ")");
    }
    auto opened = DatabaseImpl::Open(copy);
    ASSERT_TRUE(opened.has_value());
    DatabaseImpl& db = **opened;
    const int64_t statements = db.TEST_Stats().statementsRun;
    auto added = db.CreateNodeAndLoad("new root", 0);
    ASSERT_TRUE(added.has_value() && *added) << ErrorOf(added);
    EXPECT_EQ((*added)->ID, next);
    EXPECT_EQ(db.TEST_Stats().snapshotsRead, damaged ? 1 : 0);
    if (damaged) {
      ASSERT_EQ((*added)->Parents().size(), 1u);
      EXPECT_EQ((*added)->Parents().front()->ID, wide_);
      EXPECT_EQ((*added)->Parents().front()->Children().size(), static_cast<size_t>(kWide + 1));
    } else {
      EXPECT_TRUE((*added)->IsRoot() && (*added)->IsLeaf());
      EXPECT_LE(db.TEST_Stats().statementsRun - statements, 12);
    }
  }
}

// A root stored with its tree is its own graph: the tables are not read,
// only the links are scanned once for an identifier the new nodes take;
// a link of a damaged file that names one comes alive with its node, and
// the tree is then loaded from the tables.
TEST_F(LoadWorkTest, ARootTreeIsStoredWithoutReadingTheTables) {
  Graph tree("R A B C  R>A R>B A>C");
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a link names a new identifier" : "no link names one");
    const std::string copy = dir_.File(damaged ? "damaged.db" : "plain.db");
    WriteFile(copy, file_);
    const int64_t next = day_ + 2;
    if (damaged) {
      testing::RawConn raw(copy);
      raw.Exec("INSERT INTO links (origin_id, dest_id) VALUES (" + std::to_string(wide_) + ", " +
               std::to_string(next + 2) + ")");
    }
    auto opened = DatabaseImpl::Open(copy);
    ASSERT_TRUE(opened.has_value());
    DatabaseImpl& db = **opened;
    int64_t storeReads = 0;
    for (int i = 0; i < 3; ++i) {
      const int64_t before = db.TEST_Stats().snapshotsRead;
      auto stored = db.CreateTreeAndLoad(*tree["R"], 0);
      ASSERT_TRUE(stored.has_value() && *stored) << ErrorOf(stored);
      storeReads += db.TEST_Stats().snapshotsRead - before;
      // As a load from the new root gives it (that load reads the tables).
      auto loaded = db.GetGraph((*stored)->ID);
      ASSERT_TRUE(loaded.has_value() && *loaded) << ErrorOf(loaded);
      EXPECT_EQ(Describe(**stored), Describe(**loaded));
    }
    EXPECT_EQ(storeReads, damaged ? 1 : 0);
    auto first = db.GetGraph(next);
    ASSERT_TRUE(first.has_value() && *first) << ErrorOf(first);
    // The node of the first tree that took the named identifier came with
    // the link, into W's graph (W, its children, the day and its task).
    EXPECT_EQ((*first)->All().size(), damaged ? size_t{kWide + 3 + 4} : size_t{4});
  }
}

// Removing or moving the last open child completes its parents, each
// judged on a graph loaded from it after the change. The graph the change
// loaded first is let go before a parent's is loaded: no more than one
// graph (and the few removed nodes shown) is alive at once. Under the hint
// both loads free the tables as they go, so the tables are read twice;
// without it the snapshot read once serves both. The graph a parent was
// judged on serves to tell whether the next parent needs judging (one load
// fewer). The rows are those of the plain run.
TEST_F(LoadWorkTest, TheLastOpenChildGoesHoldingOneGraphAtATime) {
  const int64_t root = Add("root");
  file_ = ReadFile(path_);
  struct Case {
    const char* name;
    std::function<bool(DatabaseImpl&)> change;
  };
  const Case cases[] = {
      {"rm", [&](DatabaseImpl& db) { return db.DeleteNodeShowing(last_).has_value(); }},
      {"rm -r", [&](DatabaseImpl& db) { return db.DeleteNodeRecursive(last_).has_value(); }},
      {"move", [&](DatabaseImpl& db) { return db.MoveNode(root, last_).has_value(); }},
  };
  const int64_t graph = kWide + 3;  // W, its children, the day and its other task
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run plain = RunOnCopy("plain.db", false, c.change);
    const Run hinted = RunOnCopy("hinted.db", true, c.change);
    EXPECT_EQ(hinted.rows, plain.rows);
    EXPECT_EQ(plain.reads, 1);
    EXPECT_EQ(hinted.reads, 2);
    EXPECT_LE(hinted.nodes, 3 * graph + 1);
    // The graph, the new root moved to, and the removed node with its
    // parents, kept to be shown.
    EXPECT_LE(plain.peak, graph + 4);
    EXPECT_LE(hinted.peak, graph + 4);
    // The parents it left are completed now (a move leaves its day).
    const std::string completed = "\n" + plain.rows.substr(0, plain.rows.find("--"));
    for (int64_t parent : {wide_, day_}) {
      if (parent == day_ && std::string_view(c.name) == "move") continue;
      const std::string start = std::to_string(parent) + "|";
      const size_t at = completed.find("\n" + start);
      ASSERT_NE(at, std::string::npos) << parent;
      const std::string row = completed.substr(at + 1, completed.find('\n', at + 1) - at - 1);
      EXPECT_FALSE(row.ends_with("|NULL")) << row;
    }
  }
}

// Each node's row is looked at once, when the walk meets it first, not
// once per link that leads to it: W's children all lead back to W. So from
// the tables in memory, and query by query in a file that does not fit
// them (an index of its own), where a single load walks by queries once,
// not first by queries up to a bound and then again.
TEST_F(LoadWorkTest, AWalkLooksAtTheRowOfEachNodeOnce) {
  const std::string byQueries = dir_.File("queries.db");
  WriteFile(byQueries, file_);
  testing::RawConn(byQueries).Exec("CREATE INDEX names ON nodes (node_name)");
  for (const std::string& file : {path_, byQueries}) {
    SCOPED_TRACE(file);
    auto opened = DatabaseImpl::Open(file);
    ASSERT_TRUE(opened.has_value());
    std::vector<NodeRef> graphs;
    const int64_t ids[] = {wide_};
    int64_t before = RowChecks();
    ASSERT_TRUE((*opened)->GetGraphs(ids, graphs, {}).has_value());
    ASSERT_EQ(graphs.size(), 1u);
    const int64_t nodes = static_cast<int64_t>(graphs.front()->All().size());
    EXPECT_EQ(nodes, kWide + 3);
    EXPECT_LE(RowChecks() - before, nodes);
    // A single load: of the tables read above, or by queries alone.
    before = RowChecks();
    auto graph = (*opened)->GetGraph(wide_);
    ASSERT_TRUE(graph.has_value() && *graph);
    EXPECT_LE(RowChecks() - before, nodes);
  }
}

}  // namespace
}  // namespace db
