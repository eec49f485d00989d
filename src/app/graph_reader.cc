#include "app/graph_reader.h"

namespace app {

Result<NodeRef> GraphReader::Get(int64_t id) {
  if (auto it = loaded_.find(id); it != loaded_.end()) return NodeRef(it->second);
  auto graph = app_.GetGraph(id);
  if (!graph || !*graph) return graph;
  for (Node* n : (*graph)->All()) loaded_.emplace(n->ID, n);
  graphs_.push_back(*graph);
  return graph;
}

}  // namespace app
