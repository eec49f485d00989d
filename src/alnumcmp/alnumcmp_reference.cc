/*
 * Forwards to CompareChunks, which never skips the start both texts share.
 */
#include "alnumcmp/alnumcmp_reference.h"

#include "alnumcmp/chunks.h"

namespace alnumcmp::reference {

bool Compare(std::string_view left, std::string_view right) { return CompareChunks(left, right); }

}  // namespace alnumcmp::reference
