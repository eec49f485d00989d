// Finding nodes by name, and reading the whole file for an export.
#include <string>
#include <string_view>
#include <vector>

#include "alnumcmp/fold.h"
#include "alnumcmp/fold_reference.h"
#include "app/app.h"
#include "base/try.h"
#include "db/reference_paths.h"
#include "multitree/sort.h"

namespace app {

namespace {

// The word folded once, each name and alias folded into one buffer. The
// routed build folds and matches with the plain forms.
class Matcher {
 public:
  explicit Matcher(const std::string& word) : word_(word), fast_(word) {}

  bool Empty() const { return fast_.Empty(); }

  bool Holds(std::string_view s) {
    if (s.empty()) return false;
    if constexpr (db::kReferencePaths) return alnumcmp::reference::Matches(word_, s);
    return fast_.Matches(s);
  }

 private:
  std::string word_;
  alnumcmp::WordMatcher fast_;
};

}  // namespace

bool Searchable(std::string_view word) { return !alnumcmp::WordMatcher(word).Empty(); }

Result<std::vector<NodeRef>> App::FindNodes(const std::string& word, bool open,
                                            const ReadOptions& options) {
  Matcher matcher(word);
  if (matcher.Empty()) return Fail(ErrForbidden, "empty word");
  // The rows come by ascending identifier, so the matches do too.
  std::vector<int64_t> ids;
  ARBO_TRY(Database->ReadAll(
      [&](const Node& n) {
        if (open && n.IsCompleted()) return;
        if (matcher.Holds(n.Name) || matcher.Holds(n.Alias)) ids.push_back(n.ID);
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
