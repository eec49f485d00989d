// Moving from Taskwarrior: import of what `task export` writes (2.6 and
// 3.x), a JSON array of task objects, each with "uuid" and "description".
//
// Pending and completed tasks come in (and waiting ones, which are pending
// tasks put off); deleted tasks and the templates of recurring tasks do not.
// A task goes under its project, "Home.Move" being the top-level task
// "Home" with the child "Move" (a top-level task of that name, and a child
// of that name below it, are used when they exist, so that a second import
// does not double the projects); a task without a project is a top-level
// task, or goes under the -p node. "scheduled", or failing that "due",
// plans it for that local day. A completed task is checked at its "end",
// and every task is created at its "entry". A description of more than 100
// bytes is cut at a character boundary. What arbo has no place for (tags,
// annotations, priority, depends, recur and the fields of the user's own)
// is left out and counted by kind in the report, each kind naming the
// first task that had it.
//
// The rows go in short transactions as the other imports' do, and a failure
// takes back what was stored.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace cli {

struct TaskwarriorTask {
  std::string uuid;
  std::string description;
  std::string status;
  std::string project;
  std::optional<int64_t> entry, end, scheduled, due;
  // What has no place in arbo, by kind: tags, annotations, priority,
  // depends, recur; uda names the fields of the user's own it had.
  bool tags = false, annotations = false, priority = false, depends = false, recur = false;
  std::vector<std::string> uda;
};

// Whether the input's first bytes open a JSON array of objects.
[[nodiscard]] bool LooksLikeTaskwarrior(std::string_view head);

// The tasks of the whole input, or nothing when it is not what `task
// export` writes (the caller then reads it as an outline).
[[nodiscard]] std::optional<std::vector<TaskwarriorTask>> ReadTaskwarrior(std::string_view text);

struct TaskwarriorReport {
  std::vector<std::string> lines;      // the report, for standard output
  std::optional<std::string> failure;  // why nothing was stored
};

// Stores the tasks (under the -p node when `under` is set) and reports.
[[nodiscard]] TaskwarriorReport StoreTaskwarrior(app::App& a,
                                                 const std::vector<TaskwarriorTask>& tasks,
                                                 const std::optional<std::string>& under);

}  // namespace cli
