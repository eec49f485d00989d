// Every storage operation against itself without the snapshot: two copies
// of a random multitree, one of them with an extra index on links (so that
// the snapshot does not fit and every graph is loaded query by query, and
// removals leave the links to the foreign keys), take the same random
// operations. Each must give the same result on both, and both files must
// end with the same rows.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/random_testing.h"
#include "multitree/link.h"

namespace db {
namespace {

using testing::OneIn;
using testing::RawConn;
using testing::TempDir;
using testing::WriteRandomMultitree;

// Times of this run (creation, checking) are later than any time the random
// file holds: they show as "now", so that two runs a second apart agree.
std::string when(int64_t t) { return t > 1'000'000'000 ? "now" : std::to_string(t); }

std::string describeNodes(const Node& start, const std::vector<Node*>& nodes) {
  std::string out = fmt::format("start {}\n", start.ID);
  for (const Node* n : nodes) {
    out += fmt::format("{} {:?} {:?} {} {} parents", n->ID, n->Name, n->Alias, when(n->Created),
                       n->Completed ? when(*n->Completed) : "-");
    for (const Node* p : n->Parents()) out += fmt::format(" {}", p->ID);
    out += " children";
    for (const Node* c : n->Children()) out += fmt::format(" {}", c->ID);
    out += '\n';
  }
  return out;
}

std::string describe(const Result<NodeRef>& got) {
  if (!got) return "error: " + got.error().Message();
  if (!*got) return "no node";
  return describeNodes(**got, (*got)->All());
}

// A new node or a stored tree: the node and everything below it, which is
// all that creating them gives as a load would (the rest of the graph it
// hangs in may be the parent's, loaded from there).
std::string describeTree(const Result<NodeRef>& got) {
  if (!got || !*got) return describe(got);
  std::vector<Node*> nodes{got->get()};
  for (Node* n : (*got)->Descendants()) nodes.push_back(n);
  return describeNodes(**got, nodes);
}

std::string describe(const Result<std::optional<Link>>& got) {
  if (!got) return "error: " + got.error().Message();
  if (!*got) return "no link";
  return fmt::format("link {} {}>{}", (*got)->ID, (*got)->OriginID, (*got)->DestID);
}

std::string describe(const Status& got) { return got ? "ok" : "error: " + got.error().Message(); }

std::string describe(const Result<std::vector<NodeRef>>& got) {
  if (!got) return "error: " + got.error().Message();
  std::string out = "nodes";
  for (const NodeRef& n : *got) out += fmt::format(" {}", n->ID);
  return out;
}

std::string dump(const std::string& path) {
  RawConn raw(path);
  std::string out;
  std::string rows = raw.Rows("SELECT node_id, node_name, node_alias, node_completed FROM nodes");
  for (size_t at = 0; at < rows.size();) {
    size_t end = rows.find('\n', at);
    std::string row = rows.substr(at, end - at);
    size_t bar = row.rfind('|');
    std::string completed = row.substr(bar + 1);
    out += row.substr(0, bar + 1) + (completed == "NULL" ? completed : when(std::stoll(completed)));
    out += '\n';
    at = end + 1;
  }
  return out + raw.Rows("SELECT * FROM links ORDER BY link_id");
}

// A random small tree in memory.
NodeRef randomTree() {
  const int n = *rc::gen::inRange(1, 5);
  std::vector<Node*> nodes;
  NodeRef root = multitree::NewNode(1, "t1");
  nodes.push_back(root.get());
  for (int i = 1; i < n; ++i) {
    Node* parent = nodes[*rc::gen::inRange<size_t>(0, nodes.size())];
    Node* child = parent->New(fmt::format("t{}", i + 1));
    multitree::appendLink(parent, child);
    nodes.push_back(child);
  }
  return root;
}

RC_GTEST_PROP(OperationsProperty, SameWithAndWithoutTheSnapshot, ()) {
  TempDir dir;
  const std::string withPath = dir.File("with.db");
  const std::string withoutPath = dir.File("without.db");
  const int64_t n = WriteRandomMultitree(withPath);
  testing::WriteFile(withoutPath, testing::ReadFile(withPath));
  RawConn(withoutPath).Exec("CREATE INDEX test_links_dest ON links (dest_id)");

  auto with = DatabaseImpl::Open(withPath);
  auto without = DatabaseImpl::Open(withoutPath);
  RC_ASSERT(with.has_value() && without.has_value());

  const int steps = *rc::gen::inRange(1, 8);
  for (int step = 0; step < steps; ++step) {
    auto id = [&] { return *rc::gen::inRange<int64_t>(0, n + 4); };
    const std::string date = OneIn(2) ? "2021-03-01" : "2021-03-09";
    const int64_t a = id();
    const int64_t b = id();
    const NodeRef tree = randomTree();
    // The same choice of operation for both: draw it once.
    const int op = *rc::gen::inRange(0, 14);
    auto applyOp = [&](DatabaseImpl& db) {
      switch (op) {
        case 0:
          return describeTree(db.CreateNodeAndLoad("new", a));
        case 1:
          return describeTree(db.CreateChildOfDateNodeAndLoad(date, "new"));
        case 2:
          return describeTree(db.CreateTreeAndLoad(*tree, a));
        case 3:
          return describeTree(db.CreateTreeAsChildOfDateNodeAndLoad(date, *tree));
        case 4:
          return describe(db.CreateLinkAndGet(a, b));
        case 5:
          return describe(db.CreateLinkFromDateNodeAndGet(date, b));
        case 6:
          return describe(db.DeleteLinkByEndpoints(a, b));
        case 7:
          return describe(db.CheckNode(a));
        case 8:
          return describe(db.UncheckNode(a));
        case 9:
          return describe(db.DeleteNode(a));
        case 10:
          return describe(db.DeleteNodeRecursive(a));
        case 11:
          return describe(db.RenameNode(a, "renamed"));
        case 12:
          return describe(db.SetAlias(a, b % 2 == 0 ? "" : "al"));
        default:
          return describe(db.GetGraph(a));
      }
    };
    RC_ASSERT(applyOp(**with) == applyOp(**without));
    RC_ASSERT(dump(withPath) == dump(withoutPath));
  }
}

}  // namespace
}  // namespace db
