// Building the rows of a benchmark database: the user's year replayed day by
// day, then creation times spread over each day and completion carried up.
#include "bench/plan.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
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

// The task left open in the middle of the last area of the oldest fifth,
// all of whose other tasks are done, as are those of its day (days hold
// tasks of neighbouring areas only); -1 when no area lies wholly in that
// fifth.
int64_t lastOpenTask(const Shape& shape) {
  const int64_t area = shape.tasks / 5 / kTasksPerArea - 1;
  if (area < 0) return -1;
  int64_t k = area * kTasksPerArea + kTasksPerArea / 2;
  while (k % 3 == 0) --k;  // planned for one day only
  return k;
}

TaskPlan planTask(int64_t k, const Shape& shape) {
  TaskPlan t;
  t.first_day = static_cast<int>(k * shape.days / shape.tasks);
  if (k % 3 == 0) {
    int shift = 1 + static_cast<int>((k / 3) % kMaxShift);
    int later = t.first_day + shift;
    t.second_day = later < shape.days ? later : t.first_day - shift;
  }
  t.completed = k < shape.tasks / 5 || mix(static_cast<uint64_t>(k)) % 6 == 0;
  if (k == lastOpenTask(shape)) t.completed = false;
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
  const NodeRow& Node(int64_t id) const { return nodes_[static_cast<size_t>(id - 1)]; }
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

// The user's year, replayed day by day into rows; then the times, the
// completion and the targets are filled in.
class Year {
 public:
  Year(const Shape& shape, const Clock& clock)
      : shape_(shape),
        clock_(clock),
        today_(std::chrono::year_month_day(std::chrono::year(clock.year),
                                           std::chrono::month(clock.month),
                                           std::chrono::day(clock.day))) {
    plan_.tasks = shape.tasks;
    plan_.areas = shape.tasks / kTasksPerArea;
    plan_.projects = (plan_.areas + kAreasPerProject - 1) / kAreasPerProject;
    dayID_.assign(static_cast<size_t>(shape.days), 0);
    projectID_.assign(static_cast<size_t>(plan_.projects), 0);
    areaID_.assign(static_cast<size_t>(plan_.areas), 0);
    taskID_.assign(static_cast<size_t>(shape.tasks), 0);
    for (int64_t k = 0; k < shape.tasks; ++k) tasks_.push_back(planTask(k, shape));
    for (int d = 0; d < shape.days; ++d) windows_.push_back(dayWindow(dateOf(d), clock.now));
  }

  Plan Make() {
    replay();
    setCreationTimes();
    completeLeaves();
    judged_.assign(b_.NodeCount(), 0);
    for (size_t i = 0; i < b_.NodeCount(); ++i) judge(static_cast<int64_t>(i) + 1);
    chooseTargets();
    plan_.nodes = b_.TakeNodes();
    plan_.links = b_.TakeLinks();
    return std::move(plan_);
  }

 private:
  std::chrono::year_month_day dateOf(int d) const {
    return std::chrono::year_month_day(today_ - std::chrono::days(shape_.days - 1 - d));
  }
  const TaskPlan& task(int64_t k) const { return tasks_[static_cast<size_t>(k)]; }
  int64_t taskID(int64_t k) const { return taskID_[static_cast<size_t>(k)]; }
  bool areaDone(int64_t a) const {
    return b_.Node(areaID_[static_cast<size_t>(a)]).completed.has_value();
  }

  // The date node of day d, made on the current day when it is first used.
  int64_t ensureDay(int d, int current) {
    int64_t& id = dayID_[static_cast<size_t>(d)];
    if (id == 0) id = b_.AddNode(dateName(dateOf(d)), current);
    return id;
  }

  // Each day: first the tasks planned again for it, then the new tasks.
  void replay() {
    std::vector<std::vector<int64_t>> replans(static_cast<size_t>(shape_.days));
    int64_t next = 0;
    for (int d = 0; d < shape_.days; ++d) {
      for (int64_t k : replans[static_cast<size_t>(d)]) b_.AddLink(ensureDay(d, d), taskID(k));
      for (; next < shape_.tasks && task(next).first_day == d; ++next) {
        addTask(next, d);
        const TaskPlan& t = task(next);
        if (t.second_day && *t.second_day < d)
          b_.AddLink(ensureDay(*t.second_day, d), taskID(next));
        if (t.second_day && *t.second_day > d) {
          replans[static_cast<size_t>(*t.second_day)].push_back(next);
        }
      }
    }
  }

  // Task k on day d, with its project and area when they are new.
  void addTask(int64_t k, int d) {
    int64_t a = k / kTasksPerArea;
    int64_t p = a / kAreasPerProject;
    int64_t& project = projectID_[static_cast<size_t>(p)];
    if (project == 0) {
      project = b_.AddNode(fmt::format("Project {}: {}", p + 1, kThemes[p % kThemes.size()]), d);
      b_.Node(project).alias = fmt::format("proj{}", p + 1);
    }
    int64_t& area = areaID_[static_cast<size_t>(a)];
    if (area == 0) {
      area = b_.AddNode(fmt::format("{} {}", kAreas[a % kAreas.size()], p + 1), d);
      b_.AddLink(project, area);
    }
    int64_t id = 0;
    if (k % 2 == 0) {  // added under the area, then planned
      id = b_.AddNode(taskName(k), d);
      b_.AddLink(area, id);
      b_.AddLink(ensureDay(d, d), id);
    } else {  // added under the day, then filed under the area
      int64_t day = ensureDay(d, d);
      id = b_.AddNode(taskName(k), d);
      b_.AddLink(day, id);
      b_.AddLink(area, id);
    }
    if (k % 199 == 42) b_.Node(id).alias = fmt::format("t{}", k + 1);
    taskID_[static_cast<size_t>(k)] = id;
  }

  // Each day's rows spread evenly over its window.
  void setCreationTimes() {
    std::vector<int64_t> perDay(static_cast<size_t>(shape_.days), 0);
    for (size_t i = 0; i < b_.NodeCount(); ++i) {
      ++perDay[static_cast<size_t>(b_.CreatedOn(static_cast<int64_t>(i) + 1))];
    }
    std::vector<int64_t> seen(static_cast<size_t>(shape_.days), 0);
    for (size_t i = 0; i < b_.NodeCount(); ++i) {
      int64_t id = static_cast<int64_t>(i) + 1;
      auto d = static_cast<size_t>(b_.CreatedOn(id));
      const Window& w = windows_[d];
      b_.Node(id).created = w.start + (w.end - w.start) * ++seen[d] / (perDay[d] + 1);
    }
  }

  // Done tasks are done late on their last planned day, never before they
  // were made nor after now.
  void completeLeaves() {
    for (int64_t k = 0; k < shape_.tasks; ++k) {
      const TaskPlan& t = task(k);
      if (!t.completed) continue;
      int last = std::max(t.first_day, t.second_day.value_or(t.first_day));
      NodeRow& row = b_.Node(taskID(k));
      int64_t done = windows_[static_cast<size_t>(last)].end - 60 -
                     static_cast<int64_t>(mix(static_cast<uint64_t>(k) + 7) % 1800);
      row.completed = std::min(std::max(done, row.created + 1), clock_.now);
      ++plan_.completed_tasks;
    }
  }

  // A node with children is completed when all of them are, at the time of
  // the child with the smallest ID; children are judged first. Recursion is
  // at most three levels deep (project, area, task).
  void judge(int64_t id) {
    char& judged = judged_[static_cast<size_t>(id - 1)];
    if (judged) return;
    judged = 1;
    const auto& children = b_.Children(id);
    if (children.empty()) return;
    bool all = true;
    for (int64_t c : children) {
      judge(c);
      all = all && b_.Node(c).completed.has_value();
    }
    if (all) {
      b_.Node(id).completed =
          b_.Node(*std::min_element(children.begin(), children.end())).completed;
    }
  }

  // An unfinished area of the last project (the fifth when it is unfinished)
  // with an open task planned once and one planned twice; a done task of a
  // done area; the first task with an alias.
  void chooseTargets() {
    Targets& tg = plan_.targets;
    tg.tasks = shape_.tasks;
    tg.today = dateName(dateOf(shape_.days - 1));
    tg.project = projectID_.back();
    int64_t first_area = (plan_.projects - 1) * kAreasPerProject;
    int64_t chosen = -1;
    for (int64_t a = std::min(first_area + 4, plan_.areas - 1); a < plan_.areas && chosen < 0;
         ++a) {
      if (!areaDone(a)) chosen = a;
    }
    for (int64_t a = plan_.areas - 1; a >= 0 && chosen < 0; --a) {
      if (!areaDone(a)) chosen = a;
    }
    if (chosen >= 0) {
      tg.area = areaID_[static_cast<size_t>(chosen)];
      for (int64_t k = chosen * kTasksPerArea; k < (chosen + 1) * kTasksPerArea; ++k) {
        const TaskPlan& t = task(k);
        if (t.completed) continue;
        if (!t.second_day && tg.task == 0) {
          tg.task = taskID(k);
          int free = t.first_day == shape_.days - 1 ? shape_.days - 2 : shape_.days - 1;
          tg.free_day = dateName(dateOf(free));
        }
        if (t.second_day && tg.two_day_task == 0) {
          tg.two_day_task = taskID(k);
          tg.second_day = dateName(dateOf(*t.second_day));
        }
      }
    }
    for (int64_t k = 0; k < shape_.tasks && tg.done_task == 0; ++k) {
      const TaskPlan& t = task(k);
      if (t.completed && !t.second_day && areaDone(k / kTasksPerArea)) tg.done_task = taskID(k);
    }
    for (int64_t k = 0; k < shape_.tasks && tg.done_task == 0; ++k) {
      if (task(k).completed) tg.done_task = taskID(k);
    }
    for (int64_t k = 0; k < shape_.tasks && tg.aliased_task == 0; ++k) {
      if (!b_.Node(taskID(k)).alias.empty()) tg.aliased_task = taskID(k);
    }
    if (const int64_t k = lastOpenTask(shape_); k >= 0) {
      tg.last_open_task = taskID(k);
      const int64_t p = k / kTasksPerArea / kAreasPerProject;
      if (p + 1 < plan_.projects) tg.other_project = projectID_.back();
    }
    tg.next_id = static_cast<int64_t>(b_.NodeCount()) + 1;
  }

  const Shape shape_;
  const Clock clock_;
  const std::chrono::sys_days today_;
  Plan plan_;
  Builder b_;
  std::vector<TaskPlan> tasks_;
  std::vector<Window> windows_;
  std::vector<int64_t> dayID_, projectID_, areaID_, taskID_;  // 0: not made yet
  std::vector<char> judged_;                                  // per node: completion decided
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

Plan MakePlan(const Shape& shape, const Clock& clock) { return Year(shape, clock).Make(); }

}  // namespace bench
