// Digit-aware comparison of UTF-8 texts: runs of digits (Unicode category Nd,
// any script) compare by numeric value, so "task 2" sorts before "task 10".
// Everything else compares by bytes. Invalid bytes read as U+FFFD.
#pragma once

#include <string_view>

namespace alnumcmp {

// True when left sorts strictly before right.
bool Compare(std::string_view left, std::string_view right);

}  // namespace alnumcmp
