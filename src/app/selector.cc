// Selector resolution: what a word typed by the user names.
#include "app/app.h"
#include "app/integer.h"
#include "multitree/validate.h"

namespace app {

namespace {

constexpr size_t kMaxSelectorBytes = 100;

std::unexpected<Error> invalidSelector() {
  return std::unexpected(Error(AppError{"invalid selector", ErrInvalidSelector}));
}

// The node's identifier, 0 for no node.
Result<int64_t> idOf(const db::Result<NodeRef>& found) {
  if (!found) return std::unexpected(Error(found.error()));
  return *found ? (*found)->ID : 0;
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

}  // namespace app
