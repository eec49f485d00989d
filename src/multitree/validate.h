// Name rules.
//
// A date name is exactly ten bytes: four ASCII digits (year 0000 to 9999), a
// hyphen, two digits (month 01 to 12), a hyphen and two digits (a day of that
// month under the Gregorian rule). A node name is 1 to 100 bytes and not a
// date name. An alias is 1 to 100 bytes.
#pragma once

#include <string_view>

#include "multitree/error.h"

namespace multitree {

// "name is reserved", "invalid node name (empty name)" or
// "invalid node name (name too long)", checked in that order.
[[nodiscard]] Status ValidateNodeName(std::string_view name);

// "invalid date node name: empty string", or "invalid date node name: %v"
// with the text itself.
[[nodiscard]] Status ValidateDateNodeName(std::string_view name);

// An alias, as stored: 1 to 100 bytes, as long as the longest selector
// (a longer one could never name its node). "invalid alias (empty alias)"
// or "invalid alias (alias too long)".
[[nodiscard]] Status ValidateAlias(std::string_view alias);

// True when the text is a date name.
bool IsDateName(std::string_view name);

}  // namespace multitree
