// Completion tracking: checking and unchecking nodes with everything below
// them, and carrying completion upward. The rule kept: a node with children
// is completed exactly when all of its children are, with the completion
// time of its first child; a node without children is completed only by
// being checked.
#include <chrono>
#include <optional>
#include <vector>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/recorder.h"
#include "db/reference.h"
#include "db/reference_paths.h"
#include "db/row_cache.h"
#include "db/statement.h"
#include "multitree/propagation.h"
#include "multitree/propagation_reference.h"

namespace db {

namespace {

int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Status DatabaseImpl::backpropCompletion(Tx& tx, Node* node) {
  // Each node is written with its state after all visits.
  std::vector<Node*> changed;
  if constexpr (kReferencePaths) {
    changed = multitree::reference::PropagateCompletion(node);
  } else {
    changed = multitree::PropagateCompletion(node, &propagated_);
  }
  for (const Node* n : changed) {
    ARBO_TRY(setCompleted(tx, n->ID, n->Completed));
  }
  return {};
}

Result<int64_t> DatabaseImpl::setCompleted(Tx&, int64_t id, std::optional<int64_t> time) {
  return rows_->SetCompleted(id, time);
}

Status DatabaseImpl::checkNode(int64_t id, bool check) {
  std::optional<int64_t> time;
  if (check) time = nowSeconds();

  return execTxFunc([&](Tx& tx) -> Status {
    ARBO_TRY_ASSIGN(auto graph, getExistingGraph(tx, id));
    Node* node = graph.get();

    auto set = [&](Node* n) -> Status {
      ARBO_TRY_ASSIGN(auto changed, setCompleted(tx, n->ID, time));
      if (changed == 0) return Fail(kNodeMissing);
      n->Completed = time;
      return {};
    };
    ARBO_TRY(set(node));
    for (Node* d : node->Descendants()) {
      ARBO_TRY(set(d));
    }
    if (recorder_) recorder_->NoteCheck(id, time);
    return backpropCompletion(tx, node);
  });
}

Status DatabaseImpl::SetChecked(int64_t id, Check check, const ReadOptions& options) {
  if (options.last) LastLoad();
  if (check.givenBack) return giveBackCompletion(id, *check.givenBack);
  return checkNode(id, check.checked);
}

Status DatabaseImpl::giveBackCompletion(int64_t id, int64_t time) {
  return execTxFunc([&](Tx& tx) -> Status {
    ARBO_TRY_ASSIGN(auto graph, getGraph(tx, id));
    Node* node = graph.get();
    if (node == nullptr || !node->Children().empty() || node->Completed) return {};
    ARBO_TRY(setCompleted(tx, id, time));
    node->Completed = time;
    if (recorder_) recorder_->NoteCheck(id, time);
    return backpropCompletion(tx, node);
  });
}

Status DatabaseImpl::CheckNode(int64_t id) { return checkNode(id, true); }

Status DatabaseImpl::UncheckNode(int64_t id) { return checkNode(id, false); }

}  // namespace db
