// The comparison of alnumcmp.h in its plain form, inside the library.
//
// Compare skips the start that two texts share before it compares what
// follows chunk by chunk; CompareChunks compares chunk by chunk from the
// start of both texts (a chunk: a maximal run of digits or of non-digits).
// Both give the same answer for any two texts.
#pragma once

#include <string_view>

namespace alnumcmp {

[[nodiscard]] bool CompareChunks(std::string_view left, std::string_view right);

}  // namespace alnumcmp
