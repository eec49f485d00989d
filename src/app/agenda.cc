// The agenda: the open tasks of past days, today and the days ahead, read
// from every date node's graph in one load.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app.h"
#include "base/try.h"
#include "multitree/civil_date.h"
#include "multitree/sort.h"
#include "multitree/validate.h"

namespace app {

namespace {

// The open children of the day that `keep` accepts, by name (equal names
// by identifier).
template <typename Keep>
std::vector<Node*> openTasks(const Node& day, Keep keep) {
  std::vector<Node*> tasks;
  for (Node* child : day.Children()) {
    if (!child->IsCompleted() && keep(*child)) tasks.push_back(child);
  }
  multitree::SortNodesByID(tasks);
  multitree::SortNodesByName(tasks);
  return tasks;
}

// Whether one of the task's days is today or later.
bool plannedFromToday(const Node& task, const std::string& today) {
  for (const Node* p : task.Parents()) {
    if (p->IsDateNode() && p->Name.view() >= today) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<AgendaDay>> App::Agenda(const std::string& today, int64_t days) {
  const std::optional<multitree::CivilDate> first = multitree::ParseDateName(today);
  if (!first) return Fail(ErrInvalidSelector, "invalid date node name: " + today);
  const int64_t todayNumber = multitree::DaysFromCivil(*first);
  std::string last = multitree::DateName(multitree::CivilFromDays(todayNumber + days));
  if (!multitree::IsDateName(last)) last = "9999-12-31";  // beyond the last date name

  ARBO_TRY_ASSIGN(auto dates, GetDateNodes());
  std::vector<int64_t> ids;
  for (const NodeRef& d : dates) {
    if (d->Name.view() <= last) ids.push_back(d->ID);
  }
  dates.clear();
  // Most days share one connected graph: it is loaded once, by the
  // command's last question to the file.
  std::vector<NodeRef> loaded;
  ARBO_TRY(GetGraphs(ids, loaded, {.last = true}));
  std::erase_if(loaded, [](const NodeRef& d) { return !d; });  // removed since the scan
  std::stable_sort(loaded.begin(), loaded.end(), [](const NodeRef& a, const NodeRef& b) {
    return a->Name.view() < b->Name.view();
  });

  // The past from the latest day back, so that a task planned on several
  // past days is met first under the latest; each task's days are read
  // once, when it is first met, however many days it has.
  const auto firstFuture = std::partition_point(
      loaded.begin(), loaded.end(), [&](const NodeRef& d) { return d->Name.view() < today; });
  std::unordered_set<const Node*> met;
  std::vector<AgendaDay> past;
  for (auto d = std::make_reverse_iterator(firstFuture); d != loaded.rend(); ++d) {
    std::vector<Node*> tasks = openTasks(
        **d, [&](const Node& t) { return met.insert(&t).second && !plannedFromToday(t, today); });
    if (!tasks.empty()) past.push_back({std::move(*d), 0, std::move(tasks)});
  }
  std::vector<AgendaDay> agenda(std::make_move_iterator(past.rbegin()),
                                std::make_move_iterator(past.rend()));
  for (auto d = firstFuture; d != loaded.end(); ++d) {
    std::vector<Node*> tasks = openTasks(**d, [](const Node&) { return true; });
    if (!tasks.empty()) agenda.push_back({std::move(*d), 0, std::move(tasks)});
  }
  for (AgendaDay& d : agenda) {
    d.offset =
        multitree::DaysFromCivil(*multitree::ParseDateName(d.day->Name.view())) - todayNumber;
  }
  return agenda;
}

}  // namespace app
