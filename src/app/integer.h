// Reading a whole text as a signed 64-bit decimal integer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

// The value of text when all of it is an optional "+" or "-" followed by
// one or more ASCII digits, within the signed 64-bit range; leading zeros
// are allowed. Nothing otherwise (spaces, separators, other signs, empty).
[[nodiscard]] std::optional<int64_t> ParseInteger(std::string_view text);

}  // namespace app
