/*
 * Checks names by their length in bytes and by whether ParseDateName accepts them, returning the
 * first rule broken as a failed Status.
 */
#include "multitree/validate.h"

#include <string>

#include "multitree/civil_date.h"

namespace multitree {

// Longest node name and alias, in bytes.
constexpr size_t kMaxNodeNameBytes = 100;
// Both limits are inclusive: 100 bytes pass and 101 fail.
constexpr size_t kMaxAliasBytes = 100;

Status ValidateNodeName(std::string_view name) {
  if (IsDateName(name)) return Fail("name is reserved");
  if (name.empty()) return Fail("invalid node name (empty name)");
  if (name.size() > kMaxNodeNameBytes) return Fail("invalid node name (name too long)");
  return {};
}

Status ValidateAlias(std::string_view alias) {
  if (alias.empty()) return Fail("invalid alias (empty alias)");
  if (alias.size() > kMaxAliasBytes) return Fail("invalid alias (alias too long)");
  return {};
}

Status ValidateDateNodeName(std::string_view name) {
  if (name.empty()) return Fail("invalid date node name: empty string");
  if (!IsDateName(name)) return Fail("invalid date node name: " + std::string(name));
  return {};
}

// Both node name validators rest on this test, with opposite outcomes, so no text can pass both.
bool IsDateName(std::string_view name) { return ParseDateName(name).has_value(); }

}  // namespace multitree
