// Completion tracking: checking and unchecking nodes with everything below
// them, and carrying completion upward. The rule kept: a node with children
// is completed exactly when all of its children are, with the completion
// time of its first child; a node without children is completed only by
// being checked.
#include <chrono>
#include <cstddef>
#include <optional>
#include <unordered_set>
#include <vector>

#include "db/db.h"
#include "db/snapshot.h"
#include "db/statement.h"

namespace db {

namespace {

constexpr std::string_view kSetCompleted = "UPDATE nodes SET node_completed = ? WHERE node_id = ?";

int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Judges node against its children in memory. A changed node is appended
// to `changed` once, in the order of its first change.
void judge(Node* node, std::vector<Node*>& changed, std::unordered_set<int64_t>& recorded) {
  const auto& children = node->Children();
  if (children.empty()) return;
  bool all_completed = true;
  for (const Node* c : children) all_completed = all_completed && c->IsCompleted();
  bool change = false;
  if (all_completed && !node->IsCompleted()) {
    node->Completed = children.front()->Completed;
    change = true;
  } else if (!all_completed && node->IsCompleted()) {
    node->Completed.reset();
    change = true;
  }
  if (change && recorded.insert(node->ID).second) changed.push_back(node);
}

// Visits node: judges it and then, whatever the outcome, visits each of its
// parents in list order, so every ancestor is judged once per path that
// leads up to it. Keeps its own stack instead of recursing; the order of
// the judgements is that of the recursive formulation.
void visit(Node* node, std::vector<Node*>& changed, std::unordered_set<int64_t>& recorded) {
  struct Frame {
    Node* node;
    size_t next;  // index of the next parent to visit
  };
  judge(node, changed, recorded);
  std::vector<Frame> stack{{node, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<Node*>& parents = f.node->Parents();
    if (f.next == parents.size()) {
      stack.pop_back();
      continue;
    }
    Node* parent = parents[f.next++];
    judge(parent, changed, recorded);
    stack.push_back({parent, 0});  // f is not used past this point
  }
}

}  // namespace

Status Database::backpropCompletion(Tx& tx, Node* node) {
  std::vector<Node*> changed;
  std::unordered_set<int64_t> recorded;
  for (Node* leaf : node->Leaves()) {
    for (Node* parent : leaf->Parents()) visit(parent, changed, recorded);
  }
  // Each node is written with its state after all visits.
  for (const Node* n : changed) {
    if (auto st = setCompleted(tx, n->ID, n->Completed); !st) return std::unexpected(st.error());
  }
  return {};
}

Result<int64_t> Database::setCompleted(Tx&, int64_t id, std::optional<int64_t> time) {
  const bool current = snapshotCurrent();
  if (auto st = stmts_->Exec(kSetCompleted, {OrNull(time), id}); !st) {
    return std::unexpected(st.error());
  }
  const int64_t changed = stmts_->Changes();
  if (current) keepSnapshot(changed == 0 || snapshot_->SetCompleted(id, time));
  return changed;
}

Status Database::checkNode(int64_t id, bool check) {
  std::optional<int64_t> time;
  if (check) time = nowSeconds();

  return execTxFunc([&](Tx& tx) -> Status {
    auto graph = getExistingGraph(tx, id);
    if (!graph) return std::unexpected(graph.error());
    Node* node = graph->get();

    auto set = [&](Node* n) -> Status {
      auto changed = setCompleted(tx, n->ID, time);
      if (!changed) return std::unexpected(changed.error());
      if (*changed == 0) return Fail("node does not exist");
      n->Completed = time;
      return {};
    };
    if (auto st = set(node); !st) return st;
    for (Node* d : node->Descendants()) {
      if (auto st = set(d); !st) return st;
    }
    return backpropCompletion(tx, node);
  });
}

Status Database::CheckNode(int64_t id) { return checkNode(id, true); }

Status Database::UncheckNode(int64_t id) { return checkNode(id, false); }

}  // namespace db
