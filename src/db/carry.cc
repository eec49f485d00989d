// Carrying the open tasks of days onto another day in one pass: the graphs
// are loaded once, every move is judged and made on them in memory as the
// rows are written, and the days left behind are tidied at the end. A move
// one by one (MoveNode per task) would load the target's graph, which grows
// with every task carried, once per task.
#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/try.h"
#include "db/db_impl.h"
#include "multitree/day_tasks.h"
#include "multitree/link.h"
#include "multitree/second_path.h"
#include "multitree/validate.h"

namespace db {

namespace {

// The date nodes among the task's parents other than `day`.
std::vector<Node*> otherDays(const Node& task, int64_t day) {
  std::vector<Node*> days;
  for (Node* p : task.Parents()) {
    if (p->ID != day && p->IsDateNode()) days.push_back(p);
  }
  return days;
}

// Whether every node of the connected graphs of the nodes agrees with its
// children (completed exactly when all of them are). Only then is the one
// pass the carry that one move after the other makes: a move carries
// completion through the graph and would set right a node that disagrees,
// with a time that depends on the order of the lists it is made on.
bool inAgreement(const std::vector<NodeRef>& nodes) {
  std::unordered_set<int64_t> seen;
  bool agree = true;
  for (const NodeRef& start : nodes) {
    if (!start || seen.contains(start->ID)) continue;
    start->DepthFirstSearchUndirected(
        [&](Node* n, multitree::SearchState state, const multitree::StopFunc& stop) {
          if (state != multitree::SearchStateWhite || !seen.insert(n->ID).second) return;
          if (!n->HasChildren()) return;
          const bool allDone = std::all_of(n->Children().begin(), n->Children().end(),
                                           [](const Node* c) { return c->IsCompleted(); });
          if (allDone != n->IsCompleted()) {
            agree = false;
            stop();
          }
        });
    if (!agree) return false;
  }
  return true;
}

}  // namespace

Result<std::optional<std::vector<Carried>>> DatabaseImpl::CarryTasks(const std::string& to,
                                                                     std::span<const int64_t> days,
                                                                     const CarryChoice& keep,
                                                                     const ReadOptions& options) {
  if (options.last) LastLoad();
  ARBO_TRY(multitree::ValidateDateNodeName(to));
  using Carry = std::optional<std::vector<Carried>>;
  return execTxValue<Carry>([&](Tx& tx) -> Result<Carry> {
    // A new date node could take an identifier that a link names already,
    // and come with links that the one pass does not know of.
    ARBO_TRY_ASSIGN(const bool unstored, linksNameUnstored(tx));
    if (unstored) return Carry();
    ARBO_TRY_ASSIGN(NodeRef existing, getNodeByName(tx, to));
    const int64_t existingID = existing && existing->IsDateNode() ? existing->ID : 0;
    std::vector<int64_t> ids;
    if (existingID != 0) ids.push_back(existingID);
    for (int64_t d : days) {
      if (d != existingID) ids.push_back(d);
    }
    std::vector<NodeRef> loaded;
    ARBO_TRY(getGraphs(tx, ids, loaded));
    if (!inAgreement(loaded)) return Carry();

    NodeRef target;
    std::vector<Node*> sources;
    for (const NodeRef& n : loaded) {
      if (!n) continue;
      if (n->ID == existingID) {
        target = n;
      } else if (n->IsDateNode()) {
        sources.push_back(n.get());
      }
    }
    // What the target reaches: a task whose tree holds one of these nodes
    // would reach it along a second path.
    std::unordered_set<int64_t> reached;
    if (target) {
      target->TraverseDescendants(
          [&](Node* n, const multitree::StopFunc&) { reached.insert(n->ID); });
    }

    std::vector<Carried> result;
    std::vector<Node*> left;  // days that tasks left, each once
    std::unordered_set<int64_t> leftIDs;
    std::unordered_set<int64_t> gone;  // days deleted before the new day was made
    bool moved = false;
    for (multitree::DayTasks& day : multitree::OpenTasksByDay(sources, keep)) {
      for (Node* task : day.tasks) {
        if (target) {
          if (auto path = multitree::FindSecondPathFrom(*target, *task, reached)) {
            result.push_back({NodeRef(task), NodeRef(day.day), multitree::Describe(*path, *task)});
            continue;
          }
        }
        const bool newDay = !target;
        for (Node* old : otherDays(*task, newDay ? 0 : target->ID)) {
          ARBO_TRY(deleteLinkByEndpoints(tx, old->ID, task->ID));
          ARBO_TRY(multitree::UnlinkNodes(old, task));
          if (leftIDs.insert(old->ID).second) left.push_back(old);
          // As move does for a new day: a day the first task empties goes
          // before the new day is made, which may then take its number.
          if (newDay && !old->HasChildren()) {
            ARBO_TRY(deleteNode(tx, old->ID));
            gone.insert(old->ID);
          }
        }
        if (newDay) {
          // The first task carried brings the date node.
          ARBO_TRY_ASSIGN(const int64_t id, createDateNodeIfNotExists(tx, to));
          target = multitree::NewNode(id, to);
          reached.insert(id);
        }
        if (!task->HasParent(*target)) {
          ARBO_TRY(insertLink(tx, target->ID, task->ID));
          multitree::appendLink(target.get(), task);
        }
        task->TraverseDescendants(
            [&](Node* n, const multitree::StopFunc&) { reached.insert(n->ID); });
        moved = true;
        result.push_back({NodeRef(task), NodeRef(day.day), {}});
      }
    }

    // An open task came: the target is not completed.
    if (moved && target->IsCompleted()) {
      target->Completed.reset();
      ARBO_TRY(setCompleted(tx, target->ID, std::nullopt));
    }
    // Each day left: gone when emptied, else judged against the children it
    // has left, as after unlink. The completion it takes is that of its first
    // child as a load of the day gives its children.
    for (Node* day : left) {
      if (!day->HasChildren()) {
        // Unless it went already, before a new day was made.
        if (!gone.contains(day->ID)) ARBO_TRY(deleteNode(tx, day->ID));
        continue;
      }
      const bool allDone = std::all_of(day->Children().begin(), day->Children().end(),
                                       [](const Node* c) { return c->IsCompleted(); });
      if (!allDone || day->IsCompleted()) continue;
      ARBO_TRY_ASSIGN(auto children, getChildren(tx, day->ID));
      if (children.empty()) continue;
      day->Completed = children.front()->Completed;
      ARBO_TRY(setCompleted(tx, day->ID, day->Completed));
    }
    return Carry(std::move(result));
  });
}

}  // namespace db
