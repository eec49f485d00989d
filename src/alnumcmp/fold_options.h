// What folding for search asks of utf8proc, for the fast form (fold.cc) and
// the plain one (fold_reference.cc) alike.
#pragma once

#include <utf8proc.h>

namespace alnumcmp {

// Case folding and NFKD, marks dropped. Each character folds on its own
// (nothing is composed), and ASCII characters, which fold to themselves or
// to lower case, stop the reordering of marks: so a text may be folded
// piece by piece, cut before and after each ASCII character, and give what
// the whole text gives (the property test holds the two forms to that).
inline constexpr auto kFoldOptions = static_cast<utf8proc_option_t>(
    UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);

}  // namespace alnumcmp
