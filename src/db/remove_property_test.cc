// The removals against their reference form: on random multitrees with
// random completion states (following the completion rule or not), removing
// a random node, alone or with its descendants, stores the same rows and
// returns the same nodes, drawn the same.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/random_testing.h"
#include "db/reference.h"

namespace db {
namespace {

using testing::RawConn;
using testing::TempDir;
using testing::WriteRandomMultitree;

// What the front end shows of a removed node, and what that depends on:
// its line (box, colour by its roots), its roots and its neighbours'
// identifiers.
std::string shown(const NodeRef& n) {
  const multitree::DrawContext ctx{.today = "2021-03-01", .color = true, .escape = false};
  std::string out = n->String(ctx) + " ^";
  for (const Node* r : n->Roots()) out += fmt::format(" {}", r->ID);
  out += " <";
  for (const Node* p : n->Parents()) out += fmt::format(" {}", p->ID);
  out += " >";
  for (const Node* c : n->Children()) out += fmt::format(" {}", c->ID);
  return out + "\n";
}

std::string removeAndDump(const std::string& path, int64_t id, bool recursive, bool reference) {
  std::string out;
  {
    auto opened = DatabaseImpl::Open(path);
    if (!opened) return "open: " + opened.error().Message();
    DatabaseImpl& db = **opened;
    Result<Removal> removal = Removal{};
    if (reference) {
      auto st = db.execTxFunc([&](DatabaseImpl::Tx& tx) {
        return reference::deleteNode(db, tx, id, recursive, *removal);
      });
      if (!st) removal = std::unexpected(st.error());
    } else {
      removal = db.RemoveNode(id, recursive, {});
    }
    if (!removal) {
      out = "error: " + removal.error().Message() + "\n";
    } else {
      // A removal with its descendants gives them after the node.
      std::vector<NodeRef> nodes{removal->node};
      const auto& rest = recursive && !reference ? removal->removed : removal->orphans;
      nodes.insert(nodes.end(), rest.begin() + (recursive && !reference ? 1 : 0), rest.end());
      for (const NodeRef& n : nodes) out += shown(n);
    }
  }
  RawConn raw(path);
  return out + raw.Rows("SELECT * FROM nodes ORDER BY node_id") +
         raw.Rows("SELECT * FROM links ORDER BY link_id") + raw.Rows("PRAGMA foreign_key_check");
}

RC_GTEST_PROP(RemoveProperty, SameAsReference, ()) {
  TempDir dir;
  const std::string fast = dir.File("fast.db");
  const std::string reference = dir.File("reference.db");
  const int64_t n = WriteRandomMultitree(fast);
  testing::WriteFile(reference, testing::ReadFile(fast));
  const int64_t id = *rc::gen::inRange<int64_t>(1, n + 2);
  const bool recursive = *rc::gen::arbitrary<bool>();
  RC_ASSERT(removeAndDump(fast, id, recursive, false) ==
            removeAndDump(reference, id, recursive, true));
}

std::string linkAndDump(const std::string& path, int64_t origin, int64_t dest, bool reference) {
  std::string out;
  {
    auto opened = DatabaseImpl::Open(path);
    if (!opened) return "open: " + opened.error().Message();
    auto id = reference ? reference::CreateLink(**opened, origin, dest)
                        : (*opened)->CreateLink(origin, dest);
    out = id ? fmt::format("link {}\n", *id) : "error: " + id.error().Message() + "\n";
  }
  RawConn raw(path);
  return out + raw.Rows("SELECT * FROM nodes ORDER BY node_id") +
         raw.Rows("SELECT * FROM links ORDER BY link_id");
}

// Storing a link against storing it as first written, on random
// multitrees with random completion states.
RC_GTEST_PROP(LinkProperty, SameAsReference, ()) {
  TempDir dir;
  const std::string fast = dir.File("fast.db");
  const std::string reference = dir.File("reference.db");
  const int64_t n = WriteRandomMultitree(fast);
  testing::WriteFile(reference, testing::ReadFile(fast));
  const int64_t origin = *rc::gen::inRange<int64_t>(1, n + 2);
  const int64_t dest = *rc::gen::inRange<int64_t>(1, n + 2);
  RC_ASSERT(linkAndDump(fast, origin, dest, false) == linkAndDump(reference, origin, dest, true));
}

}  // namespace
}  // namespace db
