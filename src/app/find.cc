// Finding nodes by name, and reading the whole file for an export.
#include <string>
#include <string_view>
#include <vector>

#include "alnumcmp/utf8.h"
#include "app/app.h"
#include "base/try.h"
#include "multitree/sort.h"

namespace app {

Result<std::vector<NodeRef>> App::FindNodes(const std::string& text, const ReadOptions& options) {
  const std::string wanted = alnumcmp::FoldCase(text);
  std::string folded;  // one buffer for every name and alias
  auto holds = [&](std::string_view s) {
    if (s.empty()) return false;
    alnumcmp::FoldCaseInto(s, folded);
    return folded.find(wanted) != std::string::npos;
  };
  // The rows come by ascending identifier, so the matches do too.
  std::vector<int64_t> ids;
  ARBO_TRY(Database->ReadAll(
      [&](const Node& n) {
        if (holds(n.Name) || holds(n.Alias)) ids.push_back(n.ID);
      },
      nullptr));

  // Most matches share one connected graph: it is loaded once.
  std::vector<NodeRef> found;
  ARBO_TRY(GetGraphs(ids, found, options));
  std::vector<Node*> nodes;
  nodes.reserve(found.size());
  for (const NodeRef& node : found) {
    if (node) nodes.push_back(node.get());  // an empty one: removed since the scan
  }
  multitree::SortNodesByName(nodes);  // stable: equal names stay by identifier
  std::vector<NodeRef> sorted;
  sorted.reserve(nodes.size());
  for (Node* n : nodes) sorted.emplace_back(n);
  return sorted;
}

Status App::ReadAll(const NodeVisitor& node, const LinkVisitor& link) {
  return Database->ReadAll(node, link);
}

}  // namespace app
