// Building the rows of a benchmark database: the user's year replayed day by
// day, then creation times spread over each day and completion carried up.
#include "bench/plan.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace bench {

namespace {

constexpr int64_t kAreasPerProject = 10;
constexpr int64_t kTasksPerArea = 100;
constexpr int kMaxShift = 7;  // a second day lies 1 to 7 days from the first

constexpr std::array<std::string_view, 10> kThemes = {
    "Website relaunch", "Kitchen renovation", "Thesis",         "Garden",      "Tax return",
    "Moving house",     "Conference talk",    "Mobile app 2.0", "Family trip", "Novel draft"};
constexpr std::array<std::string_view, 10> kAreas = {
    "Planning", "Research",  "Design",   "Budget",  "Writing",
    "Review",   "Purchases", "Meetings", "Testing", "Follow-up"};
constexpr std::array<std::string_view, 15> kVerbs = {
    "Call",  "Email", "Draft", "Review", "Buy",     "Fix",  "Plan",      "Read",
    "Write", "Check", "Book",  "Update", "Prepare", "Send", "Überprüfen"};
constexpr std::array<std::string_view, 15> kObjects = {"supplier about the offer",
                                                       "notes for chapter",
                                                       "invoice",
                                                       "budget sheet",
                                                       "meeting agenda",
                                                       "test report",
                                                       "floor plan",
                                                       "contract draft",
                                                       "slides",
                                                       "photos",
                                                       "receipts",
                                                       "schedule",
                                                       "paint samples",
                                                       "backup disk",
                                                       "café reservation"};

// A well-mixed value of x (the finalizer of splitmix64): a fixed, repeatable
// choice per task.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::string dateName(std::chrono::year_month_day d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

// Local midnight of the day, in seconds since the epoch.
int64_t localMidnight(std::chrono::year_month_day d) {
  struct tm t = {};
  t.tm_year = static_cast<int>(d.year()) - 1900;
  t.tm_mon = static_cast<int>(static_cast<unsigned>(d.month())) - 1;
  t.tm_mday = static_cast<int>(static_cast<unsigned>(d.day()));
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t));
}

// The user's working hours on one day, clipped to the present.
struct Window {
  int64_t start = 0;
  int64_t end = 0;
};

Window dayWindow(std::chrono::year_month_day d, int64_t now) {
  int64_t midnight = localMidnight(d);
  Window w{midnight + 7 * 3600, midnight + 22 * 3600};
  w.end = std::min(w.end, now);
  if (w.start > w.end) w.start = std::max(midnight, w.end - 3600);
  w.start = std::min(w.start, w.end);
  return w;
}

// The plan of one task: its days and whether it is done.
struct TaskPlan {
  int first_day = 0;
  std::optional<int> second_day;
  bool completed = false;
};

TaskPlan planTask(int64_t k, const Shape& shape) {
  TaskPlan t;
  t.first_day = static_cast<int>(k * shape.days / shape.tasks);
  if (k % 3 == 0) {
    int shift = 1 + static_cast<int>((k / 3) % kMaxShift);
    int later = t.first_day + shift;
    t.second_day = later < shape.days ? later : t.first_day - shift;
  }
  t.completed = k < shape.tasks / 5 || mix(static_cast<uint64_t>(k)) % 6 == 0;
  return t;
}

std::string taskName(int64_t k) {
  auto h = mix(static_cast<uint64_t>(k) + 1000003);
  return fmt::format("{} {} {}", kVerbs[h % kVerbs.size()],
                     kObjects[(h / kVerbs.size()) % kObjects.size()], k + 1);
}

// Collects rows in creation order; each node remembers the day it was made.
class Builder {
 public:
  int64_t AddNode(std::string name, int day) {
    NodeRow row;
    row.id = static_cast<int64_t>(nodes_.size()) + 1;
    row.name = std::move(name);
    nodes_.push_back(std::move(row));
    days_.push_back(day);
    children_.emplace_back();
    return nodes_.back().id;
  }

  void AddLink(int64_t origin, int64_t dest) {
    links_.push_back({static_cast<int64_t>(links_.size()) + 1, origin, dest});
    children_[static_cast<size_t>(origin - 1)].push_back(dest);
  }

  NodeRow& Node(int64_t id) { return nodes_[static_cast<size_t>(id - 1)]; }
  int CreatedOn(int64_t id) const { return days_[static_cast<size_t>(id - 1)]; }
  const std::vector<int64_t>& Children(int64_t id) const {
    return children_[static_cast<size_t>(id - 1)];
  }
  size_t NodeCount() const { return nodes_.size(); }

  std::vector<NodeRow> TakeNodes() { return std::move(nodes_); }
  std::vector<LinkRow> TakeLinks() { return std::move(links_); }

 private:
  std::vector<NodeRow> nodes_;
  std::vector<int> days_;
  std::vector<std::vector<int64_t>> children_;  // per node, in link order
  std::vector<LinkRow> links_;
};

}  // namespace

Clock LocalNow() {
  time_t now = time(nullptr);
  struct tm t = {};
  localtime_r(&now, &t);
  return Clock{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, static_cast<int64_t>(now)};
}

std::string ValidateShape(const Shape& shape) {
  if (shape.tasks < kTasksPerArea || shape.tasks % kTasksPerArea != 0) {
    return "the number of tasks must be a positive multiple of 100";
  }
  // A second day lies before or after the first one, within the run.
  if (shape.days < 2 * kMaxShift) return "the number of days must be at least 14";
  if (shape.days > shape.tasks) return "every day needs a task: at most as many days as tasks";
  return "";
}

Plan MakePlan(const Shape& shape, const Clock& clock) {
  using namespace std::chrono;
  const sys_days today =
      sys_days(year_month_day(year(clock.year), month(clock.month), std::chrono::day(clock.day)));
  auto dateOf = [&](int d) { return year_month_day(today - days(shape.days - 1 - d)); };

  Plan plan;
  plan.tasks = shape.tasks;
  plan.areas = shape.tasks / kTasksPerArea;
  plan.projects = (plan.areas + kAreasPerProject - 1) / kAreasPerProject;

  Builder b;
  std::vector<int64_t> dayID(static_cast<size_t>(shape.days), 0);
  std::vector<int64_t> projectID(static_cast<size_t>(plan.projects), 0);
  std::vector<int64_t> areaID(static_cast<size_t>(plan.areas), 0);
  std::vector<int64_t> taskID(static_cast<size_t>(shape.tasks), 0);
  std::vector<TaskPlan> tasks;
  tasks.reserve(static_cast<size_t>(shape.tasks));
  for (int64_t k = 0; k < shape.tasks; ++k) tasks.push_back(planTask(k, shape));
  // Tasks to plan for a later day, on that day.
  std::vector<std::vector<int64_t>> replans(static_cast<size_t>(shape.days));

  // The date node of day d, made on the current day when it is first used.
  auto ensureDay = [&](int d, int current) {
    int64_t& id = dayID[static_cast<size_t>(d)];
    if (id == 0) id = b.AddNode(dateName(dateOf(d)), current);
    return id;
  };

  auto addTask = [&](int64_t k, int d) {
    int64_t a = k / kTasksPerArea;
    int64_t p = a / kAreasPerProject;
    int64_t& project = projectID[static_cast<size_t>(p)];
    if (project == 0) {
      project = b.AddNode(fmt::format("Project {}: {}", p + 1, kThemes[p % kThemes.size()]), d);
      b.Node(project).alias = fmt::format("proj{}", p + 1);
    }
    int64_t& area = areaID[static_cast<size_t>(a)];
    if (area == 0) {
      area = b.AddNode(fmt::format("{} {}", kAreas[a % kAreas.size()], p + 1), d);
      b.AddLink(project, area);
    }
    int64_t id = 0;
    if (k % 2 == 0) {  // added under the area, then planned
      id = b.AddNode(taskName(k), d);
      b.AddLink(area, id);
      b.AddLink(ensureDay(d, d), id);
    } else {  // added under the day, then filed under the area
      int64_t day = ensureDay(d, d);
      id = b.AddNode(taskName(k), d);
      b.AddLink(day, id);
      b.AddLink(area, id);
    }
    if (k % 199 == 42) b.Node(id).alias = fmt::format("t{}", k + 1);
    taskID[static_cast<size_t>(k)] = id;

    const TaskPlan& t = tasks[static_cast<size_t>(k)];
    if (t.second_day && *t.second_day < d) b.AddLink(ensureDay(*t.second_day, d), id);
    if (t.second_day && *t.second_day > d) replans[static_cast<size_t>(*t.second_day)].push_back(k);
  };

  int64_t next = 0;
  for (int d = 0; d < shape.days; ++d) {
    for (int64_t k : replans[static_cast<size_t>(d)]) {
      b.AddLink(ensureDay(d, d), taskID[static_cast<size_t>(k)]);
    }
    for (; next < shape.tasks && tasks[static_cast<size_t>(next)].first_day == d; ++next) {
      addTask(next, d);
    }
  }

  // Creation times: each day's rows spread evenly over its window.
  std::vector<Window> windows;
  for (int d = 0; d < shape.days; ++d) windows.push_back(dayWindow(dateOf(d), clock.now));
  {
    std::vector<int64_t> perDay(static_cast<size_t>(shape.days), 0);
    for (size_t i = 0; i < b.NodeCount(); ++i) ++perDay[static_cast<size_t>(b.CreatedOn(i + 1))];
    std::vector<int64_t> seen(static_cast<size_t>(shape.days), 0);
    for (size_t i = 0; i < b.NodeCount(); ++i) {
      auto d = static_cast<size_t>(b.CreatedOn(static_cast<int64_t>(i) + 1));
      const Window& w = windows[d];
      int64_t n = ++seen[d];
      b.Node(static_cast<int64_t>(i) + 1).created =
          w.start + (w.end - w.start) * n / (perDay[d] + 1);
    }
  }

  // Leaves: done late on their last planned day, never before they were
  // made nor after now.
  for (int64_t k = 0; k < shape.tasks; ++k) {
    const TaskPlan& t = tasks[static_cast<size_t>(k)];
    if (!t.completed) continue;
    int last = std::max(t.first_day, t.second_day.value_or(t.first_day));
    NodeRow& row = b.Node(taskID[static_cast<size_t>(k)]);
    int64_t done = windows[static_cast<size_t>(last)].end - 60 -
                   static_cast<int64_t>(mix(static_cast<uint64_t>(k) + 7) % 1800);
    row.completed = std::min(std::max(done, row.created + 1), clock.now);
    ++plan.completed_tasks;
  }

  // Inner nodes: completed when all children are, at the time of the child
  // with the smallest ID. Children are judged first (the graph is at most
  // three levels deep).
  std::vector<char> judged(b.NodeCount(), 0);
  std::function<void(int64_t)> judge = [&](int64_t id) {
    if (judged[static_cast<size_t>(id - 1)]) return;
    judged[static_cast<size_t>(id - 1)] = 1;
    const auto& children = b.Children(id);
    if (children.empty()) return;
    bool all = true;
    for (int64_t c : children) {
      judge(c);
      all = all && b.Node(c).completed.has_value();
    }
    if (all)
      b.Node(id).completed = b.Node(*std::min_element(children.begin(), children.end())).completed;
  };
  for (size_t i = 0; i < b.NodeCount(); ++i) judge(static_cast<int64_t>(i) + 1);

  // Targets.
  Targets& tg = plan.targets;
  tg.tasks = shape.tasks;
  tg.today = dateName(dateOf(shape.days - 1));
  tg.project = projectID.back();
  auto areaDone = [&](int64_t a) {
    return b.Node(areaID[static_cast<size_t>(a)]).completed.has_value();
  };
  int64_t firstArea = (plan.projects - 1) * kAreasPerProject;
  int64_t chosen = -1;
  for (int64_t a = std::min(firstArea + 4, plan.areas - 1); a < plan.areas && chosen < 0; ++a) {
    if (!areaDone(a)) chosen = a;
  }
  for (int64_t a = plan.areas - 1; a >= 0 && chosen < 0; --a) {
    if (!areaDone(a)) chosen = a;
  }
  if (chosen >= 0) {
    tg.area = areaID[static_cast<size_t>(chosen)];
    for (int64_t k = chosen * kTasksPerArea; k < (chosen + 1) * kTasksPerArea; ++k) {
      const TaskPlan& t = tasks[static_cast<size_t>(k)];
      if (t.completed) continue;
      if (!t.second_day && tg.task == 0) {
        tg.task = taskID[static_cast<size_t>(k)];
        tg.free_day =
            dateName(dateOf(t.first_day == shape.days - 1 ? shape.days - 2 : shape.days - 1));
      }
      if (t.second_day && tg.two_day_task == 0) {
        tg.two_day_task = taskID[static_cast<size_t>(k)];
        tg.second_day = dateName(dateOf(*t.second_day));
      }
    }
  }
  for (int64_t k = 0; k < shape.tasks && tg.done_task == 0; ++k) {
    const TaskPlan& t = tasks[static_cast<size_t>(k)];
    if (t.completed && !t.second_day && areaDone(k / kTasksPerArea)) {
      tg.done_task = taskID[static_cast<size_t>(k)];
    }
  }
  for (int64_t k = 0; k < shape.tasks && tg.done_task == 0; ++k) {
    if (tasks[static_cast<size_t>(k)].completed) tg.done_task = taskID[static_cast<size_t>(k)];
  }
  for (int64_t k = 0; k < shape.tasks && tg.aliased_task == 0; ++k) {
    if (!b.Node(taskID[static_cast<size_t>(k)]).alias.empty()) {
      tg.aliased_task = taskID[static_cast<size_t>(k)];
    }
  }

  plan.nodes = b.TakeNodes();
  plan.links = b.TakeLinks();
  return plan;
}

}  // namespace bench
