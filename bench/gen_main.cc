// bench_gen: writes a realistic benchmark database and its targets file,
// or with --shapes the database of the awkward shapes (bench/shapes.h).
//
//   bench_gen [--days N] [--shapes | --small] TASKS FILE
//
// TASKS is a multiple of 100; the date nodes end today (local date). A
// --small file (a daily user's: 60 days unless --days says otherwise) is
// timed against SQLite opening it, not reading it.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench/plan.h"
#include "bench/shapes.h"
#include "bench/store.h"

namespace {

// The whole text must be a number: "12x" is refused, though out already holds 12 by then. With no
// digits or a value out of range, out keeps its old value.
bool parseInt(std::string_view text, int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int usage() {
  fmt::print(stderr, "usage: bench_gen [--days N] [--shapes | --small] TASKS FILE\n");
  return 2;
}

// Has its own lower limit in place of ValidateShape, so tasks need not be a multiple of 100 here,
// and --days has no effect.
int writeShapes(int64_t tasks, const std::string& file) {
  if (tasks < 2) {
    fmt::print(stderr, "bench_gen: the shapes need at least 2 tasks\n");
    return 2;
  }
  bench::Plan plan = bench::MakeShapes(tasks, bench::LocalNow());
  if (auto st = bench::WriteDatabase(file, plan); !st) {
    fmt::print(stderr, "bench_gen: {}\n", st.error());
    return 1;
  }
  // Takes today from the plan instead of reading the clock again, so both files agree even when
  // midnight passes in between.
  auto targets = bench::ShapeTargetsFor(tasks, plan.targets.today);
  if (auto st = bench::WriteShapeTargets(bench::TargetsPath(file), targets); !st) {
    fmt::print(stderr, "bench_gen: {}\n", st.error());
    return 1;
  }
  fmt::print("{}: a day with {} tasks and a chain {} deep; {} nodes, {} links\n", file, tasks,
             tasks, plan.nodes.size(), plan.links.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Shape shape;
  std::string file;
  bool have_tasks = false;
  bool shapes = false;
  bool small = false;
  bool haveDays = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    int64_t days = 0;
    if (arg == "--days" && i + 1 < argc && parseInt(argv[i + 1], days)) {
      shape.days = static_cast<int>(days);
      haveDays = true;
      ++i;
    } else if (arg == "--shapes") {
      shapes = true;
    } else if (arg == "--small") {
      small = true;
    } else if (!have_tasks && parseInt(arg, shape.tasks)) {
      have_tasks = true;
    } else if (have_tasks && file.empty() && !arg.starts_with("-")) {
      file = arg;
    } else {
      return usage();
    }
  }
  if (!have_tasks || file.empty()) return usage();
  if (shapes && small) return usage();
  if (shapes) return writeShapes(shape.tasks, file);
  if (small && !haveDays) shape.days = 60;
  if (auto wrong = bench::ValidateShape(shape); !wrong.empty()) {
    fmt::print(stderr, "bench_gen: {}\n", wrong);
    return 2;
  }

  bench::Plan plan = bench::MakePlan(shape, bench::LocalNow());
  plan.targets.small = small;
  if (auto st = bench::WriteDatabase(file, plan); !st) {
    fmt::print(stderr, "bench_gen: {}\n", st.error());
    return 1;
  }
  std::string targets = bench::TargetsPath(file);
  if (auto st = bench::WriteTargets(targets, plan.targets); !st) {
    fmt::print(stderr, "bench_gen: {}\n", st.error());
    return 1;
  }
  // Every target must be there for the runner.
  if (auto read = bench::ReadTargets(targets); !read) {
    fmt::print(stderr, "bench_gen: {}\n", read.error());
    return 1;
  }
  fmt::print("{}: {} tasks ({} completed), {} areas, {} projects, {} days; {} nodes, {} links\n",
             file, plan.tasks, plan.completed_tasks, plan.areas, plan.projects, shape.days,
             plan.nodes.size(), plan.links.size());
  return 0;
}
