// Loading the graphs of several nodes for a command that only reads.
//
// A command that shows many nodes (the top-level tasks, the days) needs the
// graph of each, and most of them share one connected graph. A GraphReader
// loads a connected graph once and hands out the node of a graph it loaded
// before instead of loading it again. Nothing is written between the loads
// of such a command, so the nodes and links are those that separate loads
// would give. Only the order of a node's lists may differ, since a loaded
// graph lists links in the order its load met them from where it started:
// use a GraphReader only where that order does not show.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/app.h"

namespace app {

class GraphReader {
 public:
  explicit GraphReader(App& app) : app_(app) {}

  // App::GetGraph of the identifier: the node from a graph loaded before
  // when one holds it, else a fresh load.
  [[nodiscard]] Result<NodeRef> Get(int64_t id);

 private:
  App& app_;
  std::unordered_map<int64_t, Node*> loaded_;  // every node of the graphs loaded
  std::vector<NodeRef> graphs_;                // keeps them alive
};

}  // namespace app
