#include "app/graph_reader.h"

#include "db/reference_paths.h"

namespace app {

Result<NodeRef> GraphReader::Get(int64_t id) {
  // As first written: every graph loaded on its own.
  if constexpr (db::kReferencePaths) return app_.GetGraph(id);
  if (auto it = loaded_.find(id); it != loaded_.end()) return NodeRef(it->second);
  std::vector<Node*> met;
  auto graph = app_.GetGraph(id, &met);
  if (!graph || !*graph) return graph;
  loaded_.reserve(loaded_.size() + met.size());
  for (Node* n : met) loaded_.emplace(n->ID, n);
  graphs_.push_back(*graph);
  return graph;
}

}  // namespace app
