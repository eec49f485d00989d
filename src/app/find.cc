// Finding nodes by name, and reading the whole file for an export.
#include <string>
#include <string_view>
#include <vector>

#include "alnumcmp/utf8.h"
#include "app/app.h"
#include "app/graph_reader.h"
#include "multitree/sort.h"
#include "multitree/try.h"

namespace app {

Result<std::vector<NodeRef>> App::FindNodes(const std::string& text) {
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
  GraphReader reader(*this);
  std::vector<NodeRef> found;
  std::vector<Node*> nodes;
  for (int64_t id : ids) {
    ARBO_TRY_ASSIGN(NodeRef node, reader.Get(id));
    if (!node) continue;  // removed by another process since the scan
    nodes.push_back(node.get());
    found.push_back(std::move(node));
  }
  multitree::SortNodesByName(nodes);  // stable: equal names stay by identifier
  std::vector<NodeRef> sorted;
  sorted.reserve(nodes.size());
  for (Node* n : nodes) sorted.emplace_back(n);
  return sorted;
}

Status App::ReadAll(const db::Database::NodeVisitor& node, const db::Database::LinkVisitor& link) {
  return Database->ReadAll(node, link);
}

}  // namespace app
