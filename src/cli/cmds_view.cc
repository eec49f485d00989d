// The viewing commands: tree, list, list-dates and stat. They load what they
// show through the application layer and print it with the node's text
// forms; they never write to the database. Sorting reorders child lists of
// the loaded graph in memory only.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/exit_status.h"
#include "cli/utils.h"
#include "multitree/color.h"
#include "multitree/display.h"
#include "multitree/node.h"
#include "multitree/sort.h"

namespace cli {

namespace {

using multitree::Node;
using multitree::NodeRef;

// Loads the node a user named, for tree and list: a failure is written with
// its message capitalised, and so is a selector that names no stored node.
// The load is the command's last question to the file.
Step<NodeRef> loadSelected(app::App& a, const std::string& selector) {
  auto node = a.GetGraph(selector, {.last = true});
  if (!node) return std::unexpected(fail(capitalize(node.error().Message())));
  if (!*node) return std::unexpected(fail(capitalize(app::kNodeMissing)));
  return std::move(*node);
}

}  // namespace

int actionTree(const std::string& selector) {
  auto a = openApp();
  if (!a) return a.error();
  auto node = loadSelected(**a, selector);
  if (!node) return node.error();
  // The drawing follows the child lists as they stand, so put every list
  // below the node in name order first.
  (*node)->TraverseDescendants(
      [](Node* n, const multitree::StopFunc&) { multitree::SortChildrenByName(*n); });
  // Written as it is drawn: a deep tree's drawing grows with the square of
  // its depth.
  PieceWriter out;
  (*node)->DrawTree(drawContext(), [&out](std::string_view piece) { out.Write(piece); });
  if (!out.State()) return out.State().error();
  (*a)->Close();
  return kExitSuccess;
}

int actionList(const std::string& selector) {
  auto a = openApp();
  if (!a) return a.error();
  // The loaded graphs must outlive the pointers into them.
  std::vector<NodeRef> graphs;
  std::vector<Node*> nodes;
  if (!selector.empty()) {
    auto node = loadSelected(**a, selector);
    if (!node) return node.error();
    graphs.push_back(std::move(*node));
    nodes = graphs.back()->Children();
    multitree::SortNodesByName(nodes);
  } else {
    auto roots = loadRootsByName(**a, graphs);
    if (!roots) return roots.error();
    nodes = std::move(*roots);
  }
  std::string out;
  for (const Node* n : nodes) out += n->String(drawContext()) + "\n";
  if (auto written = writeOut(out); !written) return written.error();
  (*a)->Close();
  return kExitSuccess;
}

int actionListDates() {
  auto a = openApp();
  if (!a) return a.error();
  auto dates = (*a)->GetDateNodes();
  if (!dates) return fail(dates.error().Message());
  std::vector<int64_t> ids;
  ids.reserve(dates->size());
  for (const NodeRef& date : *dates) ids.push_back(date->ID);
  dates->clear();
  // Most days share one connected graph: it is loaded once, by the
  // command's last question to the file. The lines are written together,
  // and before the failure of a later day's load, a day whose graph breaks
  // the multitree rules included: each day is written as it loads.
  std::vector<NodeRef> nodes;
  auto loaded = (*a)->GetGraphs(ids, nodes, {.last = true});
  std::string out;
  for (const NodeRef& node : nodes) {
    if (node) out += node->String(drawContext()) + "\n";
  }
  if (auto written = writeOut(out); !written) return written.error();
  if (!loaded) return failOn(loaded.error());
  (*a)->Close();
  return kExitSuccess;
}

int actionStat(const std::string& selector) {
  auto a = openApp();
  if (!a) return a.error();
  auto loaded = (*a)->GetGraph(selector, {.last = true});
  if (!loaded) return fail(loaded.error().Message());
  if (!*loaded) return fail(capitalize(app::kNodeMissing));
  const Node& node = **loaded;
  const multitree::DrawContext& ctx = drawContext();

  std::string out;
  if (node.HasParents() || node.HasChildren()) out += node.StringNeighbors(ctx) + "\n";

  std::vector<Node*> leaves = node.Leaves();
  size_t done = 0;
  for (const Node* leaf : leaves) done += leaf->IsCompleted() ? 1 : 0;
  std::string status =
      fmt::format("{} ({}/{})", multitree::String(node.Status()), done, leaves.size());
  const std::string shown = multitree::Displayed(ctx, node.Name);
  std::string name =
      node.HasParents() ? shown : multitree::Colored(ctx, multitree::Attr::Bold, shown);

  out += fmt::format("ID: {}\n", node.ID);
  out += fmt::format("Name: {}\n", name);
  out += fmt::format("Status: {}\n", status);
  out += fmt::format("Parents: {}\n", node.Parents().size());
  out += fmt::format("Children: {}\n", node.Children().size());
  if (!node.Alias.empty()) out += fmt::format("Alias: {}\n", multitree::Displayed(ctx, node.Alias));
  out += fmt::format("Created: {}\n", localTime(node.Created));
  if (node.Completed) out += fmt::format("Checked: {}\n", localTime(*node.Completed));
  if (auto written = writeOut(out); !written) return written.error();
  (*a)->Close();
  return kExitSuccess;
}

}  // namespace cli
