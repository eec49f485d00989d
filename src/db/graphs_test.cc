// Loading the graphs of several nodes at once (GetGraphs), against loading
// them one after the other.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/graphs_testing.h"
#include "multitree/testutil.h"

namespace db {
namespace {

using testing::DbTest;
using testing::LoadedOneByOne;
using testing::LoadedTogether;

// How the load reads the file: from the tables in memory or query by query
// (another index on links: the tables in memory do not fit), with or
// without the hint that it is the command's last.
struct Mode {
  bool byQueries;
  bool last;
};

class GraphsTest : public DbTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (GetParam().byQueries) raw_->Exec("CREATE INDEX test_links_dest ON links (dest_id)");
  }

  // Makes the file hold the graph of the description (multitree/testutil.h)
  // and nothing else, written behind the handle's back.
  void Store(std::string_view description) {
    multitree::testing::Graph g(description);
    raw_->Exec("DELETE FROM links; DELETE FROM nodes");
    for (const NodeRef& n : g.Nodes()) {
      raw_->Exec(
          fmt::format("INSERT INTO nodes (node_id, node_name, node_created) "
                      "VALUES ({}, '{}', {})",
                      n->ID, n->Name, 100 + n->ID));
    }
    for (const NodeRef& n : g.Nodes()) {
      for (const Node* c : n->Children()) {
        raw_->Exec(
            fmt::format("INSERT INTO links (origin_id, dest_id) VALUES ({}, {})", n->ID, c->ID));
      }
    }
  }

  // GetGraphs of the identifiers as text, with the hint when the mode
  // says; checks the work it did: `reads` reads of the tables (none by
  // queries), and each node of the graphs loaded once.
  std::string Together(const std::vector<int64_t>& ids, int64_t nodesInGraphs, int reads = 1) {
    const int64_t readsBefore = db_->TEST_Stats().snapshotsRead;
    const int64_t loaded = db_->TEST_Stats().nodesLoaded;
    if (GetParam().last) db_->LastLoad();
    std::string got = LoadedTogether(*db_, ids);
    EXPECT_EQ(db_->TEST_Stats().snapshotsRead - readsBefore, GetParam().byQueries ? 0 : reads);
    EXPECT_EQ(db_->TEST_Stats().nodesLoaded - loaded, nodesInGraphs);
    return got;
  }
};

// Two graphs, a lone node and a missing identifier; the identifiers come
// in an order that meets a graph again, from another of its nodes and from
// the same node.
TEST_P(GraphsTest, GiveWhatLoadsOneByOneGive) {
  Store("A B C X Y L  A>B A>C X>Y C>D");  // A 1, B 2, C 3, X 4, Y 5, L 6, D 7
  const std::vector<int64_t> ids{2, 99, 4, 3, 6, 1, 6, 5, 7};
  const std::string together = Together(ids, 7);
  const std::string oneByOne = LoadedOneByOne(*db_, ids);
  EXPECT_EQ(together, oneByOne);
  EXPECT_EQ(std::count(together.begin(), together.end(), '\n'), 9) << together;
}

// Nodes stored since the tables were read, which no link names: each is a
// graph of its own, loaded once however often asked.
TEST_P(GraphsTest, NodesStoredSinceTheTablesWereReadStandAlone) {
  Store("A B  A>B");
  ASSERT_TRUE(db_->GetGraph(1).has_value());
  const int64_t m = Add("M");
  const int64_t n = Add("N");
  const std::vector<int64_t> ids{m, 2, n, m, 1};
  // The tables read for the first load are still in step.
  const std::string together = Together(ids, 4, 0);
  EXPECT_EQ(together, LoadedOneByOne(*db_, ids));
  EXPECT_NE(together.find("\"M\""), std::string::npos) << together;
}

TEST_P(GraphsTest, NoIdentifiersLoadNothing) {
  Store("A B  A>B");
  std::vector<NodeRef> nodes{NodeRef()};
  ASSERT_TRUE(db_->GetGraphs({}, nodes).has_value());
  EXPECT_TRUE(nodes.empty());
}

// A row the schema does not allow in the second graph: the first graph's
// node comes, then the failure, whether the walk meets the row or starts
// from it; nothing of the graph after it is loaded.
TEST_P(GraphsTest, ADamagedRowInTheSecondGraphComesAfterTheFirst) {
  struct Case {
    std::vector<int64_t> ids;
    std::string failure;
  };
  for (const Case& c : {
           Case{{2, 3, 1, 5}, "error: invalid node record in DB (4)"},
           Case{{1, 4, 5}, "error: invalid node record in DB (4)"},
       }) {
    Store("A B X Y L  A>B X>Y");  // A 1, B 2, X 3, Y 4, L 5
    raw_->Exec("UPDATE nodes SET node_created = 'soon' WHERE node_name = 'Y'");
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.ids, " ")));
    const std::string together = Together(c.ids, 2);
    EXPECT_EQ(together, LoadedOneByOne(*db_, c.ids));
    EXPECT_TRUE(together.ends_with(c.failure + "\n")) << together;
    EXPECT_EQ(std::count(together.begin(), together.end(), '\n'), 2) << together;
  }
}

// A stored link that breaks the multitree rules in the second graph: the
// load hands back the first graph's node and the failure, which says so,
// and the process goes on; its caller ends the run once it has used them.
TEST_P(GraphsTest, ABrokenLinkInTheSecondGraphComesAfterTheFirst) {
  for (const std::vector<int64_t>& ids :
       {std::vector<int64_t>{2, 3, 1, 5}, std::vector<int64_t>{1, 99, 4, 5}}) {
    Store("A B X Y Z L  A>B X>Y Y>Z Z>X");  // A 1, B 2, X 3, Y 4, Z 5, L 6; a cycle
    SCOPED_TRACE(fmt::format("{}", fmt::join(ids, " ")));
    const std::string together = Together(ids, 2);
    EXPECT_EQ(together, LoadedOneByOne(*db_, ids));
    EXPECT_TRUE(together.ends_with(": cycles are not allowed\n")) << together;
    std::vector<NodeRef> nodes;
    auto st = db_->GetGraphs(ids, nodes);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().damage, Damage::kBrokenRule);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, GraphsTest,
                         ::testing::Values(Mode{false, false}, Mode{false, true}, Mode{true, false},
                                           Mode{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.byQueries ? "ByQueries" : "FromTables") +
                                  (info.param.last ? "Last" : "");
                         });

}  // namespace
}  // namespace db
