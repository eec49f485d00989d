// The commands of daily use beyond the fourteen: find, move and export.
// find and move end with status 1 when nothing matched or a target could
// not move; export when its node is missing or a name cannot be written as
// an outline line. find ends with status 2 when its words hold nothing to
// look for. All three end with status 2 when the database cannot be opened
// or read (exit_status.h).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "base/try.h"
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

// Every child list below the node in name order, as tree draws them.
void sortBelow(const Node& node) {
  node.TraverseDescendants(
      [](Node* n, const multitree::StopFunc&) { multitree::SortChildrenByName(*n); });
}

// Refuses when a name below one of the roots cannot be written as an
// outline line, naming the node; nothing has been written then.
Step<> checkCarried(const std::vector<Node*>& roots) {
  for (const Node* root : roots) {
    if (const Node* n = multitree::FirstUncarried(*root)) {
      return std::unexpected(failf(
          "Couldn't export node {}: its name begins with a blank or holds a line break, which "
          "indented lines cannot carry; use -j to export it as JSON",
          n->ID));
    }
  }
  return {};
}

Step<> exportOutline(const std::vector<Node*>& roots) {
  for (const Node* root : roots) sortBelow(*root);
  ARBO_TRY(checkCarried(roots));
  std::string out;
  PieceWriter writer;
  for (const Node* root : roots) {
    multitree::WriteOutline(drawContext(), *root, out,
                            [&writer](std::string& text) { writer.Spill(text); });
  }
  writer.Write(out);
  return writer.State();
}

// The node and its descendants with the links among them, by identifier.
Step<> exportJsonTree(const Node& root) {
  std::vector<Node*> nodes = root.Descendants();
  nodes.push_back(const_cast<Node*>(&root));
  multitree::SortNodesByID(nodes);
  PieceWriter writer;
  JsonExport json(drawContext().escape, [&writer](std::string& text) { writer.Spill(text); });
  for (const Node* n : nodes) json.Node(*n);
  for (const Node* n : nodes) {
    std::vector<Node*> children = n->Children();
    multitree::SortNodesByID(children);
    for (const Node* c : children) json.Link(n->ID, c->ID);
  }
  json.Finish();
  return writer.State();
}

// Writes "Couldn't find: " and the reason; status 2, as for a command line
// that does not fit.
int refuseFind(std::string_view reason) {
  errf("Couldn't find: {}", reason);
  return kExitRefused;
}

}  // namespace

int actionFind(const std::vector<std::string>& words, bool open, bool json) {
  // A word that folds to nothing would match every name: refused as a
  // command line that does not fit, before the file is opened.
  const std::string word = JoinWords(words);
  for (const std::string& w : words) {
    if (w.empty()) return refuseFind("empty word");
  }
  if (!app::Searchable(word)) return refuseFind("the words hold only accents, which find ignores");

  auto a = openApp();
  if (!a) return a.error();
  auto found = (*a)->FindNodes(word, open, {.last = true});
  if (!found) return failOn(found.error());
  if (json) {
    if (auto written = writeOut(FoundJson(*found, drawContext().escape)); !written) {
      return written.error();
    }
  } else {
    // The lines go out in pieces, so that they are not all held at once.
    std::string out;
    PieceWriter writer;
    multitree::EachStringWithParents(drawContext(), *found, [&](std::string_view line) {
      out += line;
      out += '\n';
      if (out.size() >= 64 * 1024) writer.Spill(out);
    });
    writer.Write(out);
    if (!writer.State()) return writer.State().error();
  }
  (*a)->Close();
  // As grep: status 1 when nothing matched.
  return found->empty() ? kExitFailure : kExitSuccess;
}

int actionMove(const std::string& origin, const std::vector<std::string>& targets) {
  auto a = openApp();
  if (!a) return a.error();
  // Each target moves in a transaction of its own: one that cannot move
  // stays as it was and does not stop the rest. The status is the gravest
  // of the failures: 2 when the database failed, else 1.
  int status = kExitSuccess;
  (*a)->MoveEach(origin, targets, [&](size_t i, const app::Error& e) {
    errf("Couldn't move {}: {}", targets[i], e.Message());
    status = std::max(status, FailureStatus(e));
  });
  (*a)->Close();
  return status;
}

int actionExport(const std::string& selector, bool json) {
  auto a = openApp();
  if (!a) return a.error();
  if (!selector.empty()) {
    auto node = (*a)->GetGraph(selector, {.last = true});
    if (!node) return failOn(node.error(), capitalize(node.error().Message()));
    if (!*node) return fail(capitalize(app::kNodeMissing));
    // A day without a date node is stored nowhere: there is nothing to
    // export, as for a task that does not exist.
    if ((*node)->ID == 0) return failf("Day {} does not exist", (*node)->Name.view());
    Step<> written;
    if (json) {
      written = exportJsonTree(**node);
    } else if ((*node)->IsDateNode()) {
      // A day's outline is its tasks at the top level, which import -p DAY
      // puts back on the day (the date itself would be refused as a name).
      multitree::SortChildrenByName(**node);
      const auto& tasks = (*node)->Children();
      written = exportOutline(std::vector<Node*>(tasks.begin(), tasks.end()));
    } else {
      written = exportOutline({node->get()});
    }
    if (!written) return written.error();
    (*a)->Close();
    return kExitSuccess;
  }

  if (json) {
    // The whole file, row by row, straight from the tables.
    PieceWriter writer;
    JsonExport out(drawContext().escape, [&writer](std::string& text) { writer.Spill(text); });
    auto read = (*a)->ReadAll(
        [&](const Node& n) { out.Node(n); },
        [&](int64_t id, int64_t origin, int64_t dest) { out.Link(origin, dest, id); });
    if (!writer.State()) return writer.State().error();
    if (!read) return failOn(read.error());
    out.Finish();
    if (!writer.State()) return writer.State().error();
    (*a)->Close();
    return kExitSuccess;
  }

  // Every top-level task that is not a day, in the order ls lists them.
  std::vector<NodeRef> graphs;
  auto roots = loadRootsByName(**a, graphs);
  if (!roots) return roots.error();
  if (auto written = exportOutline(*roots); !written) return written.error();
  (*a)->Close();
  return kExitSuccess;
}

}  // namespace cli
