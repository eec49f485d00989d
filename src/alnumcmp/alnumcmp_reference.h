// The digit-aware comparison as first written: chunk by chunk from the start
// of both texts, without skipping the start they share. The tests hold
// Compare (alnumcmp.h) to it; the program holds none of it.
#pragma once

#include <string_view>

namespace alnumcmp::reference {

[[nodiscard]] bool Compare(std::string_view left, std::string_view right);

}  // namespace alnumcmp::reference
