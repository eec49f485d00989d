// Export as an outline, then import as new top-level trees: on random trees
// stored in a file, the outline that export writes (child lists in name
// order, as tree draws them) reads back through import into trees that
// export writes again exactly so. A tree with a name that an outline cannot
// carry (a leading blank, a line break) is never written: FirstUncarried
// names such a node, and only then.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/random_testing.h"
#include "multitree/import.h"
#include "multitree/link.h"
#include "multitree/outline.h"
#include "multitree/sort.h"

namespace db {
namespace {

using testing::TempDir;

// Pieces of names: digits (so that the digit-aware order matters), cases,
// several scripts and inner blanks; unless the name is to be clean, also the
// blanks at its start and the line breaks that an outline cannot carry.
std::string randomName(bool clean) {
  static const std::vector<std::string> pieces = {"task", "Task", "2", "10",   "007", " ", "\t",
                                                  "é",    "Ω",    "ß", "日本", "-",   "x"};
  static const std::vector<std::string> breaks = {"\r", "\n"};
  std::string name;
  const int n = *rc::gen::inRange(1, 5);
  for (int i = 0; i < n; ++i) {
    name += !clean && testing::OneIn(4) ? *rc::gen::elementOf(breaks) : *rc::gen::elementOf(pieces);
  }
  if (clean) name.erase(0, name.find_first_not_of(" \t"));
  return name.empty() ? "x" : name;
}

// A random tree in memory; one in four may hold names an outline cannot
// carry.
NodeRef randomTree() {
  const bool clean = !testing::OneIn(4);
  const int n = *rc::gen::inRange(1, 12);
  std::vector<Node*> nodes;
  NodeRef root = multitree::NewNode(1, randomName(clean));
  nodes.push_back(root.get());
  for (int i = 1; i < n; ++i) {
    Node* parent = nodes[*rc::gen::inRange<size_t>(0, nodes.size())];
    Node* child = parent->New(randomName(clean));
    RC_ASSERT(multitree::LinkNodes(parent, child));
    nodes.push_back(child);
  }
  return root;
}

// What export writes for the stored tree rooted at id: its child lists
// sorted by name, then the outline.
std::string exported(DatabaseImpl& db, int64_t id, bool& carried) {
  auto graph = db.GetGraph(id);
  RC_ASSERT(graph && *graph);
  const Node& root = **graph;
  root.TraverseDescendants(
      [](Node* n, const multitree::StopFunc&) { multitree::SortChildrenByName(*n); });
  carried = multitree::FirstUncarried(root) == nullptr;
  std::string out;
  multitree::WriteOutline({}, root, out, [](std::string&) {});
  return out;
}

RC_GTEST_PROP(OutlineRoundTrip, ExportThenImportGivesTheSameOutline, ()) {
  TempDir dir;
  auto opened = DatabaseImpl::Open(dir.File("graph.db"));
  RC_ASSERT(opened);
  DatabaseImpl& db = **opened;
  NodeRef tree = randomTree();
  auto stored = db.CreateTree(*tree, 0);
  RC_ASSERT(stored);

  bool carried = false;
  const std::string outline = exported(db, *stored, carried);
  bool anyUncarried = false;
  for (const Node* n : tree->All())
    anyUncarried = anyUncarried || !multitree::OutlineCarries(n->Name);
  RC_ASSERT(carried == !anyUncarried);
  RC_PRE(carried);

  std::istringstream in(outline);
  auto imported = multitree::ImportTrees(in);
  RC_ASSERT(imported);
  RC_ASSERT(imported->size() == 1u);
  auto again = db.CreateTree(*imported->front(), 0);
  RC_ASSERT(again);
  bool carriedAgain = false;
  RC_ASSERT(exported(db, *again, carriedAgain) == outline);
  RC_ASSERT(carriedAgain);
  RC_ASSERT(imported->front()->All().size() == tree->All().size());
}

}  // namespace
}  // namespace db
