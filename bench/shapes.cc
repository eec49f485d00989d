// The shapes database: a wide day and a deep chain.
#include "bench/shapes.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "bench/store.h"

namespace bench {

// Every target follows from tasks and today alone, because MakeShapes numbers its nodes in the
// order it adds them; a change of that order must be matched here. For 1000 tasks the chain's top
// is 1002, after the day and its 1000 tasks.
ShapeTargets ShapeTargetsFor(int64_t tasks, const std::string& today) {
  ShapeTargets t;
  t.tasks = tasks;
  t.today = today;
  // Wide task k has identifier k + 1: task 1 is odd and stays open, task 2 is even and completed.
  // Both exist only when tasks is at least 2.
  t.open_task = 2;
  t.done_task = 3;
  t.chain_top = tasks + 2;
  // The failing link names this one again and again; no node has it.
  t.absent = std::max<int64_t>(999999, 2 * tasks + 2);
  return t;
}

Plan MakeShapes(int64_t tasks, const Clock& clock) {
  Plan p;
  // The day, N wide tasks and N chain steps.
  const int64_t total = 2 * tasks + 1;
  // Made one a second, ending well before now; completed right after.
  const int64_t first = clock.now - total - 60;
  // Identifiers are the row's position plus one, so they run from 1 without gaps. The last node is
  // created at first + total, which is now - 60, still before the completion time of now - 30.
  auto add = [&](std::string name) {
    NodeRow row;
    row.id = static_cast<int64_t>(p.nodes.size()) + 1;
    row.name = std::move(name);
    row.created = first + row.id;
    p.nodes.push_back(std::move(row));
    return p.nodes.back().id;
  };
  auto link = [&](int64_t origin, int64_t dest) {
    p.links.push_back({static_cast<int64_t>(p.links.size()) + 1, origin, dest});
  };

  const std::string today = fmt::format("{:04}-{:02}-{:02}", clock.year, clock.month, clock.day);
  const int64_t day = add(today);
  for (int64_t k = 1; k <= tasks; ++k) {
    const int64_t id = add(fmt::format("Wide task {}", k));
    // The row just added is still the last one. With 5 tasks, 2 and 4 are completed, which agrees
    // with the count tasks / 2 set below.
    if (k % 2 == 0) p.nodes.back().completed = clock.now - 30;
    link(day, id);
  }
  for (int64_t k = 1; k <= tasks; ++k) {
    const int64_t id = add(fmt::format("Chain step {}", k));
    // Chain steps are added one after another, so the step above has the identifier just before.
    // The first step gets no link and so is a root.
    if (k > 1) link(id - 1, id);
  }
  p.tasks = 2 * tasks;
  p.completed_tasks = tasks / 2;
  p.targets.tasks = tasks;
  p.targets.today = today;
  return p;
}

std::vector<Command> ShapeCommands(const ShapeTargets& t, const std::string& outline_path) {
  auto id = [](int64_t v) { return std::to_string(v); };
  std::vector<std::string> failing{"link", t.today};
  // The same identifier N times, so the command line grows with N and each target fails.
  failing.insert(failing.end(), static_cast<size_t>(t.tasks), id(t.absent));
  Command fail{"fail-link", "link DAY ABSENT (N failing targets)", std::move(failing)};
  fail.writes_errors = true;
  return {
      {"day-check", "check DAY (N tasks)", {"check", t.today}},
      {"day-add", "add (under DAY)", {"add", "Benchmark", "task"}},
      {"day-unlink", "unlink DAY TASK", {"unlink", t.today, id(t.open_task)}},
      {"day-uncheck", "uncheck TASK (under DAY)", {"uncheck", id(t.done_task)}},
      {"root-import", "import -r (a root, N lines under it)", {"import", "-r", outline_path}},
      {"chain-rm-r", "rm -r CHAIN (N deep)", {"rm", "-r", id(t.chain_top)}},
      {"chain-tree", "tree CHAIN (N deep)", {"tree", id(t.chain_top)}},
      std::move(fail),
  };
}

std::string WideOutline(int64_t tasks) {
  std::string text = "Wide root\n";
  for (int64_t k = 1; k <= tasks; ++k) text += fmt::format("\tWide line {}\n", k);
  return text;
}

std::expected<void, std::string> WriteShapeTargets(const std::string& path, const ShapeTargets& t) {
  std::ofstream out(path, std::ios::trunc);
  out << fmt::format("shapes {}\ntoday {}\n", t.tasks, t.today);
  // Closing flushes the buffer, so the test below also sees a write that fails only at that point.
  out.close();
  if (!out) return std::unexpected("cannot write " + path);
  return {};
}

// The "shapes" key tells the two kinds of targets file apart: WriteTargets never writes it, so its
// absence gives nullopt and not a failure. The other targets are worked out again from N and the
// date.
std::expected<std::optional<ShapeTargets>, std::string> ReadShapeTargets(const std::string& path) {
  auto read = ReadKeyValues(path);
  if (!read) return std::unexpected(read.error());
  std::map<std::string, std::string>& values = *read;
  auto shapes = values.find("shapes");
  if (shapes == values.end()) return std::nullopt;
  int64_t tasks = 0;
  const std::string& v = shapes->second;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), tasks);
  // The number must fill the whole value: "12x" stops the parse at the x and is refused. Looking
  // up "today" with [] makes an empty entry when it is absent, so absent and empty fail alike.
  if (ec != std::errc() || end != v.data() + v.size() || tasks < 2 || values["today"].empty()) {
    return std::unexpected(path + ": invalid shapes targets");
  }
  return ShapeTargetsFor(tasks, values["today"]);
}

}  // namespace bench
