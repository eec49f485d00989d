// Selector resolution: what a word typed by the user names.
#include <algorithm>
#include <iterator>

#include "app/app.h"
#include "app/integer.h"
#include "base/try.h"
#include "multitree/utils.h"
#include "multitree/validate.h"

namespace app {

namespace {

constexpr size_t kMaxSelectorBytes = 100;

std::unexpected<Error> invalidSelector() { return Fail(ErrInvalidSelector, "invalid selector"); }

// The node's identifier, 0 for no node.
Result<int64_t> idOf(db::Result<NodeRef> found) {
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
  if (multitree::IsDateName(text)) return idOf(Database->GetNodeByName(text));
  if (text.empty() || text.size() > kMaxSelectorBytes) return invalidSelector();
  return idOf(Database->GetNodeByAlias(text));
}

Result<Selector> App::DaySelector(const Selector& sel) {
  const std::string* text = std::get_if<std::string>(&sel);
  if (text == nullptr) return sel;
  // Days from today, in the order of kDayWords.
  constexpr int kOffsets[] = {0, 1, -1};
  static_assert(std::size(kOffsets) == std::size(kDayWords));
  const auto word = std::find(std::begin(kDayWords), std::end(kDayWords), *text);
  if (word == std::end(kDayWords)) return sel;
  const int offset = kOffsets[word - std::begin(kDayWords)];
  ARBO_TRY_ASSIGN(const NodeRef aliased, Database->GetNodeByAlias(*text));
  if (aliased) return sel;
  return Selector(multitree::LocalDateName(offset));
}

}  // namespace app
