#include "multitree/day_tasks.h"

#include <cstdint>
#include <iterator>
#include <unordered_set>

#include "multitree/sort.h"

namespace multitree {

std::vector<DayTasks> OpenTasksByDay(std::span<Node* const> days,
                                     const std::function<bool(const Node&)>& keep) {
  // From the latest day back, so that a task is met first under its latest.
  std::unordered_set<int64_t> met;  // by identifier: copies of one node count once
  std::vector<DayTasks> latestFirst;
  for (auto d = days.rbegin(); d != days.rend(); ++d) {
    DayTasks day{*d, {}};
    for (Node* child : (*d)->Children()) {
      if (child->IsCompleted() || !met.insert(child->ID).second || !keep(*child)) continue;
      day.tasks.push_back(child);
    }
    if (day.tasks.empty()) continue;
    SortNodesByID(day.tasks);
    SortNodesByName(day.tasks);
    latestFirst.push_back(std::move(day));
  }
  return {std::make_move_iterator(latestFirst.rbegin()),
          std::make_move_iterator(latestFirst.rend())};
}

}  // namespace multitree
