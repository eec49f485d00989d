// Task status, derived from the completion times of a node and of the nodes
// below it; and the test of completion on a given day.

#include "multitree/civil_date.h"
#include "multitree/node.h"
#include "multitree/validate.h"

namespace multitree {

bool Node::IsInProgress() const {
  if (IsCompleted()) return false;
  bool found = false;
  // This node is visited first but is not completed, so any hit lies below.
  TraverseDescendants([&](Node* n, const StopFunc& stop) {
    if (n->IsCompleted()) {
      found = true;
      stop();
    }
  });
  return found;
}

bool Node::IsInactive() const { return !IsCompleted() && !IsInProgress(); }

TaskStatus Node::Status() const {
  if (IsCompleted()) return TaskStatusCompleted;
  if (IsInProgress()) return TaskStatusInProgress;
  return TaskStatusInactive;
}

std::string_view String(TaskStatus status) {
  switch (status) {
    case TaskStatusCompleted:
      return "completed";
    case TaskStatusInProgress:
      return "in progress";
    case TaskStatusInactive:
      return "inactive";
  }
  Fatal("invalid task status");
}

std::optional<std::chrono::sys_seconds> Node::TimeCompleted() const {
  if (!Completed) return std::nullopt;
  return std::chrono::sys_seconds{std::chrono::seconds{*Completed}};
}

bool Node::IsCompletedOnDate(std::string_view date, int64_t offset_hours) const {
  if (!Completed) return false;
  std::optional<CivilDate> day = ParseDateName(date);
  if (!day) Fatal(ValidateDateNodeName(date).error().Message());
  // Wide arithmetic: no offset or completion time can overflow.
  using Wide = __int128;
  Wide start = Wide{DaysFromCivil(*day)} * 86400 + Wide{offset_hours} * 3600;
  Wide end = start + 86400;
  Wide at = *Completed;
  return start <= at && at < end;
}

bool Node::IsDateNode() const { return IsRoot() && IsDateName(Name); }

}  // namespace multitree
