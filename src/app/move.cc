// Moving a node, and saying why a move cannot be made: the node that
// already reaches the target, and the day a day's tasks are carried with.
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/resolve.h"
#include "base/try.h"
#include "multitree/link.h"
#include "multitree/second_path.h"
#include "multitree/validate.h"

namespace app {

namespace {

constexpr std::string_view kDiamond = "diamonds are not allowed";
constexpr std::string_view kUnrootDay = "cannot unroot date node";

// The second path that moving target under origin makes, named as
// multitree::Describe names it; none when it cannot be found (the graph
// changed meanwhile, or a load fails: the refusal then stands as it is).
std::optional<std::string> secondPath(db::Database& database, int64_t origin, int64_t target) {
  auto graph = database.GetGraph(target);
  if (!graph || !*graph) return std::nullopt;
  Node* dest = graph->get();
  Node* from = dest->Get(origin);
  if (from == nullptr) return std::nullopt;
  // The move judges the new link without the target's other parents of the
  // origin's kind.
  const bool toDay = from->IsDateNode();
  std::vector<Node*> old;
  for (Node* p : dest->Parents()) {
    if (p != from && p->IsDateNode() == toDay) old.push_back(p);
  }
  for (Node* p : old) {
    if (!multitree::UnlinkNodes(p, dest)) return std::nullopt;
  }
  auto path = multitree::FindSecondPath(*from, *dest);
  if (!path) return std::nullopt;
  return multitree::Describe(*path, *dest);
}

// The date name of the day the selector named, or of the date node it
// names by number; none when it names no day.
std::optional<std::string> dayOf(db::Database& database, const Named& named) {
  if (named.day) return named.day;
  if (named.id < 1) return std::nullopt;
  auto node = database.GetNode(named.id);
  if (!node || !*node || !multitree::IsDateName((*node)->Name.view())) return std::nullopt;
  return std::string((*node)->Name.view());
}

}  // namespace

Status App::MoveNode(const Selector& origin, const Selector& target, const ReadOptions& options) {
  ARBO_TRY_ASSIGN(const Named from, Resolve(*this, origin));
  ARBO_TRY_ASSIGN(const Named to, Resolve(*this, target));
  // As in LinkNodes: only a date name that names no node yet creates its
  // date node, in the move's transaction; an unknown alias reaches the
  // storage as 0 and is refused there.
  Status moved = Database->MoveNode(from.AsParent(), to.id, options);
  if (moved) return moved;
  // The refusals of the link rules, told with their reason.
  const std::string& msg = moved.error().Message();
  if (msg == kDiamond) {
    if (auto why = secondPath(*Database, from.id, to.id)) return Fail(ErrForbidden, *why);
  } else if (msg == kUnrootDay) {
    const std::optional<std::string> fromDay = dayOf(*Database, from);
    const std::optional<std::string> toDay = dayOf(*Database, to);
    if (fromDay && toDay) {
      return Fail(ErrForbidden,
                  fmt::format("{} is a day, which cannot move; to move its open tasks, use "
                              "arbo carry -t {} {}",
                              *toDay, *fromDay, *toDay));
    }
  }
  return moved;
}

}  // namespace app
