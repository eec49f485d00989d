// The rows of a realistic benchmark database, built in memory.
//
// Shape: projects of 10 areas, areas of 100 tasks, and a run of date nodes
// (365 by default) that ends on the given day. Every task sits under its area
// and is planned for one day; every third task is also planned for a second
// day, so the whole file is one connected graph. The rows come in the order
// in which a user adding the tasks day by day would have created them: a day
// node on its first use, a project and an area when their first task is
// added, each task linked under its area and its day (some with the area
// link first, others with the day link first), and a task planned for a
// later day linked to it on that day.
//
// Completion: the oldest fifth of the tasks is done, and about one in six of
// the others, so about a third of all tasks. Stored states follow the
// program's completion rule: a node with children is completed exactly when
// all its children are, at the completion time of its first child in the
// order a load from that node lists them (the child with the smallest ID,
// which is the order of the index on links that the child query reads).
// Leaves are completed only when checked.
//
// One task is left open in an area of the oldest fifth (from 500 tasks on):
// the last open child of its area and of its day, whose removal, check or
// move makes both complete.
//
// Targets: the nodes that the timed commands work on, chosen so that each
// command succeeds and does real work (see Targets).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Shape {
  int64_t tasks = 1000;  // a multiple of 100 (one area)
  // At least 14 (second days lie up to 7 days away), at most tasks (every
  // day has a task).
  int days = 365;
};

// The local calendar day that ends the run of date nodes, and the current
// time; no generated time lies after `now`.
struct Clock {
  int year = 0, month = 0, day = 0;  // local date of today
  int64_t now = 0;                   // seconds since the epoch
};

// Today's local date and the current time.
Clock LocalNow();

struct NodeRow {
  int64_t id = 0;
  std::string name;
  std::string alias;  // empty: none (stored as NULL)
  int64_t created = 0;
  std::optional<int64_t> completed;
};

struct LinkRow {
  int64_t id = 0;
  int64_t origin = 0;  // the parent
  int64_t dest = 0;    // the child
};

// What the timed commands work on. All identifiers name existing tasks.
struct Targets {
  int64_t tasks = 0;         // the number of tasks in the file
  std::string today;         // date name of the last (today's) date node
  int64_t project = 0;       // a project (10 areas, up to 1,000 tasks)
  int64_t area = 0;          // an area of that project, not completed
  int64_t task = 0;          // an open task of that area, planned for one day only
  int64_t done_task = 0;     // a completed task whose area is completed
  int64_t aliased_task = 0;  // a task with an alias
  int64_t two_day_task = 0;  // an open task of the area planned for two days
  std::string second_day;    // date name of two_day_task's second day
  std::string free_day;      // date name of a day that `task` is not planned for
  // The last open child of its area and of its one day (0 below 500 tasks).
  int64_t last_open_task = 0;
  // A project that last_open_task is not in (0 when there is none).
  int64_t other_project = 0;
  // The identifier that the next node stored gets: one past the largest.
  int64_t next_id = 0;
  // A small file (bench_gen --small): its floor is SQLite opening it.
  bool small = false;
};

struct Plan {
  std::vector<NodeRow> nodes;  // ascending ID, which is creation order
  std::vector<LinkRow> links;  // ascending ID, which is creation order
  Targets targets;
  int64_t projects = 0;
  int64_t areas = 0;
  int64_t tasks = 0;
  int64_t completed_tasks = 0;
};

// The rows for the shape, ending on clock's day. The shape must be valid
// (see ValidateShape).
Plan MakePlan(const Shape& shape, const Clock& clock);

// Empty when the shape can be generated; what is wrong with it otherwise.
std::string ValidateShape(const Shape& shape);

}  // namespace bench
