// The commands of daily use beyond the fourteen: find, move and export.
// find and move end with status 1 when nothing matched or a target could
// not move; export when its node is missing or a name cannot be written as
// an outline line. find ends with status 2 when its words hold nothing to
// look for. All three end with status 2 when the database cannot be opened
// or read (exit_status.h).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/exit_status.h"
#include "cli/export_json.h"
#include "cli/utils.h"
#include "multitree/node.h"
#include "multitree/outline.h"
#include "multitree/sort.h"

namespace cli {

namespace {

using multitree::Node;
using multitree::NodeRef;

// Writes out what has gathered and clears it.
void spill(std::string& out) {
  writeOut(out);
  out.clear();
}

// Every child list below the node in name order, as tree draws them.
void sortBelow(const Node& node) {
  node.TraverseDescendants(
      [](Node* n, const multitree::StopFunc&) { multitree::SortChildrenByName(*n); });
}

// Ends the run when a name below one of the roots cannot be written as an
// outline line, naming the node; nothing has been written then.
void checkCarried(const std::vector<Node*>& roots) {
  for (const Node* root : roots) {
    if (const Node* n = multitree::FirstUncarried(*root)) {
      dief(
          "Couldn't export node {}: its name begins with a blank or holds a line break, which "
          "indented lines cannot carry; use -j to export it as JSON",
          n->ID);
    }
  }
}

void exportOutline(const std::vector<Node*>& roots) {
  for (const Node* root : roots) sortBelow(*root);
  checkCarried(roots);
  std::string out;
  for (const Node* root : roots) multitree::WriteOutline(drawContext(), *root, out, spill);
  writeOut(out);
}

// The node and its descendants with the links among them, by identifier.
void exportJsonTree(const Node& root) {
  std::vector<Node*> nodes = root.Descendants();
  nodes.push_back(const_cast<Node*>(&root));
  multitree::SortNodesByID(nodes);
  JsonExport json(drawContext().escape, spill);
  for (const Node* n : nodes) json.Node(*n);
  for (const Node* n : nodes) {
    std::vector<Node*> children = n->Children();
    multitree::SortNodesByID(children);
    for (const Node* c : children) json.Link(n->ID, c->ID);
  }
  json.Finish();
}

// Ends the run with "Couldn't find: " and the reason, and status 2.
[[noreturn]] void refuseFind(std::string_view reason) {
  errf("Couldn't find: {}", reason);
  std::exit(2);
}

}  // namespace

void actionFind(const std::vector<std::string>& words, bool open, bool json) {
  // A word that folds to nothing would match every name: refused as a
  // command line that does not fit, before the file is opened.
  const std::string word = JoinWords(words);
  for (const std::string& w : words) {
    if (w.empty()) refuseFind("empty word");
  }
  if (!app::Searchable(word)) refuseFind("the words hold only accents, which find ignores");

  auto a = openApp();
  auto found = a->FindNodes(word, open, {.last = true});
  if (!found) dieOn(found.error());
  if (json) {
    writeOut(FoundJson(*found, drawContext().escape));
  } else {
    // The lines go out in pieces, so that they are not all held at once.
    std::string out;
    multitree::EachStringWithParents(drawContext(), *found, [&out](std::string_view line) {
      out += line;
      out += '\n';
      if (out.size() >= 64 * 1024) spill(out);
    });
    writeOut(out);
  }
  a->Close();
  // As grep: status 1 when nothing matched.
  if (found->empty()) std::exit(1);
}

void actionMove(const std::string& origin, const std::vector<std::string>& targets) {
  auto a = openApp();
  // Each target moves in a transaction of its own: one that cannot move
  // stays as it was and does not stop the rest. The status is the gravest
  // of the failures: 2 when the database failed, else 1.
  int status = 0;
  for (const std::string& target : targets) {
    if (auto moved = a->MoveNode(origin, target, {.last = &target == &targets.back()}); !moved) {
      errf("Couldn't move {}: {}", target, moved.error().Message());
      status = std::max(status, FailureStatus(moved.error()));
    }
  }
  a->Close();
  if (status != 0) std::exit(status);
}

void actionExport(const std::string& selector, bool json) {
  auto a = openApp();
  if (!selector.empty()) {
    auto node = a->GetGraph(selector, {.last = true});
    if (!node) dieOn(node.error(), capitalize(node.error().Message()));
    if (!*node) die(capitalize(app::kNodeMissing));
    // A day without a date node is stored nowhere: there is nothing to
    // export, as for a task that does not exist.
    if ((*node)->ID == 0) die(fmt::format("Day {} does not exist", (*node)->Name.view()));
    if (json) {
      exportJsonTree(**node);
    } else if ((*node)->IsDateNode()) {
      // A day's outline is its tasks at the top level, which import -p DAY
      // puts back on the day (the date itself would be refused as a name).
      multitree::SortChildrenByName(**node);
      const auto& tasks = (*node)->Children();
      exportOutline(std::vector<Node*>(tasks.begin(), tasks.end()));
    } else {
      exportOutline({node->get()});
    }
    a->Close();
    return;
  }

  if (json) {
    // The whole file, row by row, straight from the tables.
    JsonExport out(drawContext().escape, spill);
    auto read =
        a->ReadAll([&](const Node& n) { out.Node(n); },
                   [&](int64_t id, int64_t origin, int64_t dest) { out.Link(origin, dest, id); });
    if (!read) dieOn(read.error());
    out.Finish();
    a->Close();
    return;
  }

  // Every top-level task that is not a day, in the order ls lists them.
  std::vector<NodeRef> graphs;
  exportOutline(loadRootsByName(*a, graphs));
  a->Close();
}

}  // namespace cli
