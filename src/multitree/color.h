// Terminal colour for everything written to standard output.
//
// Whether colour is on is one decision for the whole run, carried by the
// run's DrawContext. With colour off every function here returns its text
// plain.
#pragma once

#include <string>
#include <string_view>

#include "multitree/draw_context.h"

namespace multitree {

enum class Attr { Bold = 1, Yellow = 33, Cyan = 36 };

// The inline form: start sequence, text, reset sequence ("\x1b[36m" text "\x1b[0m").
[[nodiscard]] std::string Colored(const DrawContext& ctx, Attr attr, std::string_view text);

// The line form: start sequence, the text with a newline appended when it has
// none, then the reset sequence (which so follows the newline).
[[nodiscard]] std::string ColoredLine(const DrawContext& ctx, Attr attr, std::string_view text);

}  // namespace multitree
