// The open tasks of days, for the planning commands (agenda, carry): the
// children of date nodes that are not completed.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "multitree/node.h"

namespace multitree {

struct DayTasks {
  Node* day = nullptr;
  std::vector<Node*> tasks;  // by name, equal names by identifier
};

// For the date nodes `days`, oldest first: each day's open children that
// `keep` accepts, a task that has several of these days only under the
// latest of them; days left without tasks are left out. keep is asked once
// per task, when the task is met under its latest day. The days' lists are
// read once: the work grows with the links of the days, not with the
// square of their number.
[[nodiscard]] std::vector<DayTasks> OpenTasksByDay(std::span<Node* const> days,
                                                   const std::function<bool(const Node&)>& keep);

}  // namespace multitree
