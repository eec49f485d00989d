// The awkward shapes: a database whose graphs are as wide or as deep as
// the number of tasks, for the commands whose work could grow faster than
// the nodes they touch.
//
// For N tasks the file holds today's date node with N tasks under it (every
// other one completed, so the day is not), and a chain of N tasks, each
// under the one before. Identifiers are fixed: the day is 1, its tasks 2 to
// N + 1 (task 2 is open, task 3 completed), the chain's top N + 2 and its
// bottom 2N + 1. Creation times lie in today's first hours, completion times
// after them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bench/commands.h"
#include "bench/plan.h"

namespace bench {

// What the shape commands work on.
struct ShapeTargets {
  int64_t tasks = 0;      // N
  std::string today;      // the wide day's date name
  int64_t open_task = 0;  // an open task under the day
  int64_t done_task = 0;  // a completed task under the day
  int64_t chain_top = 0;  // the first node of the chain
  int64_t absent = 0;     // an identifier that no node has
};

// The targets of the shapes database of n tasks ending on today.
ShapeTargets ShapeTargetsFor(int64_t tasks, const std::string& today);

// The rows of the shapes database; plan.targets holds only tasks and today.
// tasks is at least 2.
Plan MakeShapes(int64_t tasks, const Clock& clock);

// The shape commands in table order. outline_path is the file that the
// wide-root import reads (see WideOutline).
std::vector<Command> ShapeCommands(const ShapeTargets& t, const std::string& outline_path);

// One root line with `tasks` lines under it.
std::string WideOutline(int64_t tasks);

// The targets file of a shapes database: "shapes N" and "today DATE".
std::expected<void, std::string> WriteShapeTargets(const std::string& path, const ShapeTargets& t);
// The targets of a shapes database; nothing when the file is a realistic
// database's targets file; a failure when it cannot be read.
std::expected<std::optional<ShapeTargets>, std::string> ReadShapeTargets(const std::string& path);

}  // namespace bench
