// Selector resolution: what a word typed by the user names.
#include <optional>

#include "app/app.h"
#include "app/integer.h"
#include "base/clock.h"
#include "base/try.h"
#include "multitree/civil_date.h"
#include "multitree/validate.h"

namespace app {

namespace {

// Counted in bytes, so 50 two-byte characters still fit and 51 do not.
constexpr size_t kMaxSelectorBytes = 100;

std::unexpected<Error> invalidSelector() { return Fail(ErrInvalidSelector, "invalid selector"); }

// The node's identifier, 0 for no node.
Result<int64_t> idOf(db::Result<NodeRef> found) {
  // A failed lookup returns its error here; a lookup that finds no node is a success and goes on
  // to yield 0.
  ARBO_TRY_ASSIGN(const NodeRef node, std::move(found));
  return node ? node->ID : 0;
}

}  // namespace

Result<int64_t> App::selectorToID(const Selector& sel) {
  if (const int64_t* id = std::get_if<int64_t>(&sel)) {
    if (*id >= 1) return *id;
    return invalidSelector();
  }
  return stringSelectorToID(std::get<std::string>(sel));
}

Result<int64_t> App::stringSelectorToID(const std::string& text) {
  if (auto id = ParseInteger(text); id && *id >= 1) return *id;
  if (multitree::IsDateName(text)) return idOf(Database->GetNode(db::NodeKey::Key(text)));
  if (text.empty() || text.size() > kMaxSelectorBytes) return invalidSelector();
  return idOf(Database->GetNode(db::NodeKey::Key(text)));
}

Result<Selector> App::DaySelector(const Selector& sel) {
  const std::string* text = std::get_if<std::string>(&sel);
  if (text == nullptr) return sel;
  // Today read once, so that a weekday and its date agree at midnight.
  const std::string today = base::TodayDateName();
  const std::optional<multitree::CivilDate> date = multitree::ParseDateName(today);
  if (!date) return sel;
  const std::optional<int> offset = DayWordOffset(*text, multitree::Weekday(*date));
  if (!offset) return sel;
  // A day word is no date name: the key names the node with that alias.
  ARBO_TRY_ASSIGN(const NodeRef aliased, Database->GetNode(db::NodeKey::Key(*text)));
  if (aliased) return sel;
  return Selector(
      multitree::DateName(multitree::CivilFromDays(multitree::DaysFromCivil(*date) + *offset)));
}

}  // namespace app
