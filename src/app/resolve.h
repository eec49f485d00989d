// What a selector typed by the user names, as every operation of the
// application layer reads it: the day words first (App::DaySelector),
// then the rules of App::selectorToID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"

namespace app {

// What a selector names: the identifier (0 for no stored node) and, when it
// names a day (a date typed, or a day word, App::DaySelector), that day's
// date name. A day without a date node has identifier 0 and its date.
struct Named {
  int64_t id = 0;
  std::optional<std::string> day;

  // As the parent of a new node, tree or link: a day without a date node
  // gets one; anything else is the identifier (0: none).
  db::Parent AsParent() const { return (id == 0 && day) ? db::Parent::Day(*day) : db::Parent(id); }
};

// What the selector names; a failure to resolve wrapped as
// ErrInvalidSelector.
[[nodiscard]] Result<Named> Resolve(App& app, const Selector& typed);

}  // namespace app
