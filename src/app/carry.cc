// Carrying the open tasks of days onto a day.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/resolve.h"
#include "base/try.h"
#include "multitree/day_tasks.h"
#include "multitree/validate.h"

namespace app {

namespace {

// The date name of the day the selector names (a date, a day word, or the
// number of a date node); none when it names no day.
Result<std::optional<std::string>> dayNamed(App& app, const Named& named) {
  if (named.day) return named.day;
  if (named.id < 1) return std::optional<std::string>();
  ARBO_TRY_ASSIGN(const NodeRef node, app.Database->GetNode(named.id));
  if (!node || !node->IsDateNode()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(node->Name.view()));
}

// The carry as first written, one move per task, all in one transaction:
// the reference that CarryTasks's one pass is proven against.
Result<std::vector<Carried>> carryOneByOne(App& app, const std::string& to,
                                           const std::vector<int64_t>& days,
                                           const db::CarryChoice& keep,
                                           const ReadOptions& options) {
  std::vector<NodeRef> loaded;
  ARBO_TRY(app.GetGraphs(days, loaded, options));
  std::vector<Node*> sources;
  for (const NodeRef& d : loaded) {
    if (d && d->IsDateNode() && d->Name.view() != to) sources.push_back(d.get());
  }
  std::vector<Carried> result;
  for (multitree::DayTasks& day : multitree::OpenTasksByDay(sources, keep)) {
    for (Node* task : day.tasks) result.push_back({NodeRef(task), NodeRef(day.day), {}});
  }
  ARBO_TRY(app.InOneTransaction([&] {
    for (Carried& c : result) {
      if (auto moved = app.MoveNode(to, c.task->ID); !moved) c.refusal = moved.error().Message();
    }
  }));
  // Each task as the file holds it now.
  std::vector<int64_t> ids;
  for (const Carried& c : result) ids.push_back(c.task->ID);
  std::vector<NodeRef> now;
  ARBO_TRY(app.GetGraphs(ids, now));
  for (size_t i = 0; i < result.size(); ++i) {
    if (now[i]) result[i].task = now[i];
  }
  return result;
}

}  // namespace

Result<App::CarryResult> App::Carry(const std::string& today, const Selector& to,
                                    const std::vector<std::string>& from) {
  ARBO_TRY_ASSIGN(const Named target, Resolve(*this, to));
  ARBO_TRY_ASSIGN(const std::optional<std::string> day, dayNamed(*this, target));
  if (!day) return Fail(ErrInvalidSelector, "not a day");

  // The days to carry from, by date.
  std::vector<std::pair<std::string, int64_t>> days;
  if (from.empty()) {
    ARBO_TRY_ASSIGN(auto dates, GetDateNodes());
    for (const NodeRef& d : dates) {
      if (d->Name.view() < today) days.emplace_back(d->Name.view(), d->ID);
    }
  } else {
    for (const std::string& sel : from) {
      ARBO_TRY_ASSIGN(const Named named, Resolve(*this, sel));
      ARBO_TRY_ASSIGN(const std::optional<std::string> source, dayNamed(*this, named));
      if (!source) return Fail(ErrInvalidSelector, sel + " is not a day");
      if (named.id >= 1) days.emplace_back(*source, named.id);  // 0: a day with no tasks
    }
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  std::vector<int64_t> ids;
  for (const auto& [name, id] : days) ids.push_back(id);

  // Without named days, the tasks agenda lists under past days.
  db::CarryChoice keep = [](const Node&) { return true; };
  if (from.empty()) keep = [today](const Node& t) { return !PlannedFrom(t, today); };

  // The carry's load of the days is the command's last question to the
  // file.
  const ReadOptions read{.last = true};
  CarryResult result{*day, {}};
  ARBO_TRY_ASSIGN(auto carried, Database->CarryTasks(*day, ids, keep, read));
  if (carried) {
    result.tasks = std::move(*carried);
    return result;
  }
  // A file changed by other means (and the routed build): one move at a
  // time.
  ARBO_TRY_ASSIGN(result.tasks, carryOneByOne(*this, *day, ids, keep, read));
  return result;
}

}  // namespace app
