// Loading the graphs of many nodes at once, for a command that only reads.
#include <algorithm>
#include <span>

#include "app/app.h"
#include "base/try.h"

namespace app {

Status App::GetGraphs(const std::vector<int64_t>& ids, std::vector<NodeRef>& nodes,
                      const ReadOptions& options) {
  nodes.clear();
  // An identifier that no stored node can have fails as the selector it is,
  // after the loads before it.
  const auto bad = std::find_if(ids.begin(), ids.end(), [](int64_t id) { return id < 1; });
  ARBO_TRY(Database->GetGraphs(std::span(ids.begin(), bad), nodes, options));
  if (bad != ids.end()) ARBO_TRY(GetGraph(*bad));
  return {};
}

}  // namespace app
