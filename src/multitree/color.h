// Terminal colour for everything written to standard output.
//
// Whether colour is on is one decision for the whole run: the front end makes
// it once at start-up with SetColorEnabled, and every renderer asks
// ColorEnabled. With colour off every function here returns its text plain.
#pragma once

#include <string>
#include <string_view>

namespace multitree {

enum class Attr { Bold = 1, Yellow = 33, Cyan = 36 };

void SetColorEnabled(bool on);
bool ColorEnabled();

// The inline form: start sequence, text, reset sequence ("\x1b[36m" text "\x1b[0m").
std::string Colored(Attr attr, std::string_view text);

// The line form: start sequence, the text with a newline appended when it has
// none, then the reset sequence (which so follows the newline).
std::string ColoredLine(Attr attr, std::string_view text);

}  // namespace multitree
