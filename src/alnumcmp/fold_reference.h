// Folding for search and whole-character matching as first written: the
// tests hold FoldForSearch and WordMatcher (fold.h) to these, and the routed
// build (ARBO_REFERENCE_PATHS) finds with them; the program holds none of it.
#pragma once

#include <string>
#include <string_view>

namespace alnumcmp::reference {

// FoldForSearch with every well-formed run, ASCII included, handed to
// utf8proc_map whole.
[[nodiscard]] std::string FoldForSearch(std::string_view s);

// WordMatcher::Matches with both texts folded by the form above and cut into
// characters, the word tried at every character of the text.
[[nodiscard]] bool Matches(std::string_view word, std::string_view text);

}  // namespace alnumcmp::reference
