// Storing a large tree in pieces: each piece leaves a valid file, other
// commands may write between pieces, and a failed tree is taken back whole.
#include "db/tree_pieces.h"

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "multitree/draw_context.h"
#include "multitree/import.h"

namespace db {
namespace {

using multitree::NodeRef;
using testing::ErrorOf;

// The trees of an outline.
std::vector<NodeRef> Outline(const std::string& text) {
  std::istringstream in(text);
  auto trees = multitree::ImportTrees(in);
  EXPECT_TRUE(trees.has_value());
  return trees.value_or(std::vector<NodeRef>{});
}

// An outline of one tree of `nodes` lines, nested up to five deep.
std::string Nested(int nodes) {
  std::string text = "root\n";
  for (int i = 1; i < nodes; ++i)
    text += std::string(1 + i % 5, '\t') + "n" + std::to_string(i) + '\n';
  return text;
}

// A database file with what the tests ask of it.
class File {
 public:
  File() : path_(dir_.File("graph.db")) {
    auto opened = DatabaseImpl::Open(path_);
    EXPECT_TRUE(opened.has_value());
    db_ = std::move(*opened);
    raw_ = std::make_unique<testing::RawConn>(path_);
  }

  DatabaseImpl& db() { return *db_; }

  int64_t Add(const std::string& name, int64_t parent = 0) {
    auto id = db_->CreateNode(name, parent);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  void AddToDay(const std::string& date, const std::string& name) {
    EXPECT_TRUE(db_->CreateChildOfDateNode(date, name));
  }
  void SetCompleted(int64_t id, int64_t time) {
    raw_->Exec("UPDATE nodes SET node_completed = " + std::to_string(time) +
               " WHERE node_id = " + std::to_string(id));
  }

  // Nodes that disagree with their children (completed exactly when all of
  // them are): none in a file that keeps the rule.
  std::string Disagreeing() {
    return raw_->Rows(
        "SELECT node_id FROM nodes p WHERE EXISTS (SELECT 1 FROM links WHERE origin_id = "
        "p.node_id) AND (p.node_completed IS NULL) = NOT EXISTS (SELECT 1 FROM links l JOIN nodes "
        "c ON c.node_id = l.dest_id WHERE l.origin_id = p.node_id AND c.node_completed IS NULL)");
  }

  // Both tables; without the creation times, which differ between files,
  // unless `created`.
  std::string Content(bool created = false) {
    return raw_->Rows(std::string("SELECT node_id, node_name, node_alias, node_completed") +
                      (created ? ", node_created" : "") + " FROM nodes ORDER BY node_id") +
           "--\n" + raw_->Rows("SELECT * FROM links ORDER BY link_id");
  }

  // Stores the next piece of at most `nodes` nodes in a transaction of its
  // own; its failure, or "ok".
  std::string Piece(TreePieces& t, size_t nodes) {
    EXPECT_TRUE(db_->BeginTransaction());
    auto stored = db_->StoreTreePiece(t, nodes);
    auto ended = db_->EndTransaction();
    if (!ended) t.TransactionLost();
    return !stored ? stored.error().Message() : ErrorOf(ended);
  }

  // A second handle on the file, as another command would open it.
  std::unique_ptr<DatabaseImpl> Other() {
    auto opened = DatabaseImpl::Open(path_);
    EXPECT_TRUE(opened.has_value());
    return std::move(*opened);
  }

 private:
  testing::TempDir dir_;
  std::string path_;
  std::unique_ptr<DatabaseImpl> db_;
  std::unique_ptr<testing::RawConn> raw_;
};

TEST(TreePieces, PieceByPieceStoresWhatOneTransactionStores) {
  const std::string outline = Nested(60);
  struct Case {
    const char* name;
    std::function<void(File&)> setup;
    int64_t parent;
    std::optional<std::string> day;
  };
  const Case cases[] = {
      {"as a root", [](File&) {}, 0, std::nullopt},
      {"under a completed task, reopened by the first piece",
       [](File& t) {
         t.Add("done", t.Add("top"));
         t.SetCompleted(1, 50);
         t.SetCompleted(2, 50);
       },
       2, std::nullopt},
      {"under a new day", [](File&) {}, 0, "2021-03-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Once whole, for comparison.
    std::string whole;
    {
      File other;
      c.setup(other);
      NodeRef tree = Outline(outline)[0];
      if (c.day) {
        ASSERT_TRUE(other.db().CreateTreeAsChildOfDateNode(*c.day, *tree));
      } else {
        ASSERT_TRUE(other.db().CreateTree(*tree, c.parent));
      }
      whole = other.Content();
    }
    File t;
    c.setup(t);
    NodeRef tree = Outline(outline)[0];
    TreePieces pieces(*tree, c.parent, c.day);
    int count = 0;
    while (!pieces.Done()) {
      ASSERT_EQ(t.Piece(pieces, 7), "ok");
      ++count;
      // Between pieces the file holds the first part of the tree and keeps
      // completion in line; a load from the root checks the link rules.
      EXPECT_EQ(t.Disagreeing(), "");
      auto loaded = t.Other()->GetGraph(pieces.RootID());
      ASSERT_TRUE(loaded && *loaded);
      EXPECT_EQ((*loaded)->Descendants().size() + 1, pieces.Stored());
    }
    EXPECT_EQ(count, 9);
    EXPECT_EQ(t.Content(), whole);
    // What the import draws is what a load gives.
    ASSERT_TRUE(pieces.Shown());
    auto loaded = t.db().GetGraph(pieces.RootID());
    ASSERT_TRUE(loaded && *loaded);
    const multitree::DrawContext ctx{.today = "2021-03-01"};
    EXPECT_EQ(pieces.Shown()->StringTree(ctx), (*loaded)->StringTree(ctx));
  }
}

TEST(TreePieces, OtherCommandsBetweenPieces) {
  struct Case {
    const char* name;
    // Run by another handle after the second piece; the stored root given.
    std::function<void(DatabaseImpl&, int64_t root)> between;
    std::string failure;  // of the piece after it; "ok" when the tree goes on
  };
  const Case cases[] = {
      {"an unrelated node added",
       [](DatabaseImpl& d, int64_t) { ASSERT_TRUE(d.CreateNode("x", 0)); }, "ok"},
      // The next piece's first node goes under the completed node by the
      // link rules, which reopen it and the nodes above.
      {"the part stored so far checked",
       [](DatabaseImpl& d, int64_t root) { ASSERT_TRUE(d.CheckNode(root)); }, "ok"},
      {"the part stored so far removed",
       [](DatabaseImpl& d, int64_t root) { ASSERT_TRUE(d.DeleteNodeRecursive(root)); },
       "link origin does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File t;
    const int64_t parent = t.Add("parent");
    NodeRef tree = Outline(Nested(40))[0];
    TreePieces pieces(*tree, parent, std::nullopt);
    ASSERT_EQ(t.Piece(pieces, 10), "ok");
    ASSERT_EQ(t.Piece(pieces, 10), "ok");
    c.between(*t.Other(), pieces.RootID());
    std::string failure = "ok";
    while (!pieces.Done() && failure == "ok") failure = t.Piece(pieces, 10);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(t.Disagreeing(), "");
    if (failure != "ok") continue;
    // Another command wrote: the tree is loaded again for the drawing.
    EXPECT_FALSE(pieces.Shown());
    auto loaded = t.db().GetGraph(pieces.RootID());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->Descendants().size(), 39u);
    EXPECT_FALSE((*loaded)->Completed.has_value());
  }
}

TEST(TreePieces, AFailedTreeIsTakenBackWhole) {
  struct Case {
    const char* name;
    std::function<void(File&)> setup;
    int64_t parent;
    std::optional<std::string> day;
  };
  const Case cases[] = {
      {"as a root", [](File&) {}, 0, std::nullopt},
      // The parent gets its completion back, as a leaf and as a node whose
      // other children are all completed.
      {"under a checked leaf",
       [](File& t) {
         t.Add("leaf", t.Add("top"));
         t.SetCompleted(1, 50);
         t.SetCompleted(2, 50);
       },
       2, std::nullopt},
      {"under a completed task with children",
       [](File& t) {
         t.Add("child", t.Add("top"));
         t.SetCompleted(1, 50);
         t.SetCompleted(2, 50);
       },
       1, std::nullopt},
      {"under a day it created", [](File&) {}, 0, "2021-03-01"},
      {"under a day that was there", [](File& t) { t.AddToDay("2021-03-01", "planned"); }, 0,
       "2021-03-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File t;
    c.setup(t);
    const std::string before = t.Content(true);
    // Line 51 holds a date name, which may not stand below another node
    // (the outline refuses it, but a tree given otherwise may hold it).
    NodeRef tree = Outline(Nested(60))[0];
    for (multitree::Node* n : tree->Descendants()) {
      if (n->Name == "n50") n->Name = "2021-03-01";
    }
    TreePieces pieces(*tree, c.parent, c.day);
    std::string failure = "ok";
    while (!pieces.Done() && failure == "ok") failure = t.Piece(pieces, 6);
    EXPECT_EQ(failure, "cannot unroot date node");
    EXPECT_EQ(pieces.Stored(), 48u);
    ASSERT_TRUE(t.db().TakeBackTree(pieces));
    EXPECT_EQ(pieces.Stored(), 0u);
    EXPECT_EQ(t.Content(true), before);
  }
}

}  // namespace
}  // namespace db
