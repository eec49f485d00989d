// The agenda: the open tasks of past days, today and the days ahead, read
// from every date node's graph in one load.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/try.h"
#include "multitree/civil_date.h"
#include "multitree/day_tasks.h"
#include "multitree/validate.h"

namespace app {

bool PlannedFrom(const Node& task, std::string_view first) {
  for (const Node* p : task.Parents()) {
    if (p->IsDateNode() && p->Name.view() >= first) return true;
  }
  return false;
}

Result<std::vector<NodeRef>> App::loadDays(std::string_view last, const ReadOptions& options) {
  ARBO_TRY_ASSIGN(auto dates, GetDateNodes());
  std::vector<int64_t> ids;
  for (const NodeRef& d : dates) {
    if (d->Name.view() <= last) ids.push_back(d->ID);
  }
  dates.clear();
  // Most days share one connected graph: it is loaded once.
  std::vector<NodeRef> loaded;
  ARBO_TRY(GetGraphs(ids, loaded, options));
  std::erase_if(loaded, [](const NodeRef& d) { return !d; });  // removed since the scan
  std::stable_sort(loaded.begin(), loaded.end(), [](const NodeRef& a, const NodeRef& b) {
    return a->Name.view() < b->Name.view();
  });
  return loaded;
}

Result<std::vector<AgendaDay>> App::Agenda(const std::string& today, int64_t days) {
  const std::optional<multitree::CivilDate> first = multitree::ParseDateName(today);
  if (!first) return Fail(ErrInvalidSelector, "invalid date node name: " + today);
  const int64_t todayNumber = multitree::DaysFromCivil(*first);
  std::string last = multitree::DateName(multitree::CivilFromDays(todayNumber + days));
  if (!multitree::IsDateName(last)) last = "9999-12-31";  // beyond the last date name

  ARBO_TRY_ASSIGN(std::vector<NodeRef> loaded, loadDays(last, {.last = true}));
  const auto future = std::partition_point(
      loaded.begin(), loaded.end(), [&](const NodeRef& d) { return d->Name.view() < today; });
  std::vector<Node*> past;
  for (auto d = loaded.begin(); d != future; ++d) past.push_back(d->get());

  // Past days: each task once, and none planned again from today on.
  std::vector<multitree::DayTasks> shown =
      multitree::OpenTasksByDay(past, [&](const Node& t) { return !PlannedFrom(t, today); });
  for (auto d = future; d != loaded.end(); ++d) {
    Node* day = d->get();
    for (multitree::DayTasks& open :
         multitree::OpenTasksByDay({&day, 1}, [](const Node&) { return true; })) {
      shown.push_back(std::move(open));
    }
  }

  std::vector<AgendaDay> agenda;
  agenda.reserve(shown.size());
  for (multitree::DayTasks& d : shown) {
    const int64_t offset =
        multitree::DaysFromCivil(*multitree::ParseDateName(d.day->Name.view())) - todayNumber;
    agenda.push_back({NodeRef(d.day), offset, std::move(d.tasks)});
  }
  return agenda;
}

}  // namespace app
