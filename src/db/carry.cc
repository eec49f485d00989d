// Carrying the open tasks of days onto another day in one pass: the graphs
// are loaded once, every move is judged and made on them in memory as the
// rows are written, and the days left behind are tidied at the end. A move
// one by one (MoveNode per task) would load the target's graph, which grows
// with every task carried, once per task.
#include <algorithm>
#include <unordered_set>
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

}  // namespace

Result<std::vector<Carried>> DatabaseImpl::CarryTasks(const std::string& to,
                                                      std::span<const int64_t> days,
                                                      const CarryChoice& keep,
                                                      const ReadOptions& options) {
  if (options.last) LastLoad();
  ARBO_TRY(multitree::ValidateDateNodeName(to));
  return execTxValue<std::vector<Carried>>([&](Tx& tx) -> Result<std::vector<Carried>> {
    ARBO_TRY_ASSIGN(NodeRef existing, getNodeByName(tx, to));
    const int64_t existingID = existing && existing->IsDateNode() ? existing->ID : 0;
    std::vector<int64_t> ids;
    if (existingID != 0) ids.push_back(existingID);
    for (int64_t d : days) {
      if (d != existingID) ids.push_back(d);
    }
    std::vector<NodeRef> loaded;
    ARBO_TRY(getGraphs(tx, ids, loaded));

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
    bool moved = false;
    for (multitree::DayTasks& day : multitree::OpenTasksByDay(sources, keep)) {
      for (Node* task : day.tasks) {
        if (target) {
          if (auto path = multitree::FindSecondPathFrom(*target, *task, reached)) {
            result.push_back({NodeRef(task), NodeRef(day.day), multitree::Describe(*path, *task)});
            continue;
          }
        } else {
          // The first task carried brings the date node.
          ARBO_TRY_ASSIGN(const int64_t id, createDateNodeIfNotExists(tx, to));
          target = multitree::NewNode(id, to);
          reached.insert(id);
        }
        for (Node* old : otherDays(*task, target->ID)) {
          ARBO_TRY(deleteLinkByEndpoints(tx, old->ID, task->ID));
          ARBO_TRY(multitree::UnlinkNodes(old, task));
          if (leftIDs.insert(old->ID).second) left.push_back(old);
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
        ARBO_TRY(deleteNode(tx, day->ID));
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
    return result;
  });
}

}  // namespace db
