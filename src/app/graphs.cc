// Loading the graphs of many nodes at once, for a command that only reads.
#include <algorithm>
#include <span>

#include "app/app.h"
#include "base/try.h"
#include "db/reference_paths.h"

namespace app {

Status App::GetGraphs(const std::vector<int64_t>& ids, std::vector<NodeRef>& nodes,
                      const ReadOptions& options) {
  nodes.clear();
  if constexpr (db::kReferencePaths) {
    // As first written: every graph loaded on its own, each by a load of
    // one identifier that hands a graph breaking the rules back as a
    // failure, as the load of many does; the first load is the one the
    // options speak of.
    for (int64_t id : ids) {
      const ReadOptions read = nodes.empty() ? options : ReadOptions{};
      if (id < 1) {
        ARBO_TRY_ASSIGN(NodeRef node, GetGraph(id, read));  // fails as the selector it is
        nodes.push_back(std::move(node));
        continue;
      }
      std::vector<NodeRef> one;
      ARBO_TRY(Database->GetGraphs(std::span(&id, 1), one, read));
      nodes.push_back(std::move(one.front()));
    }
    return {};
  }
  // An identifier that no stored node can have fails as the selector it is,
  // after the loads before it.
  const auto bad = std::find_if(ids.begin(), ids.end(), [](int64_t id) { return id < 1; });
  ARBO_TRY(Database->GetGraphs(std::span(ids.begin(), bad), nodes, options));
  if (bad != ids.end()) ARBO_TRY(GetGraph(*bad));
  return {};
}

}  // namespace app
