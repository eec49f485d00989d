/*
 * Rewrites a day word to its date first, so that the identifier and the day both come from one
 * selector.
 */
#include "app/resolve.h"

#include "multitree/validate.h"

namespace app {

Result<Named> Resolve(App& app, const Selector& typed) {
  auto sel = app.DaySelector(typed);
  if (!sel) return Fail(ErrInvalidSelector, sel.error().Message());
  auto id = app.selectorToID(*sel);
  if (!id) return Fail(ErrInvalidSelector, id.error().Message());
  Named named{*id, std::nullopt};
  const std::string* text = std::get_if<std::string>(&*sel);
  // A day word that some node bears as its alias is still that word here, so it sets no day.
  if (text != nullptr && multitree::IsDateName(*text)) named.day = *text;
  return named;
}

}  // namespace app
