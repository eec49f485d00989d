// The words that the shell completion offers where a node is expected,
// besides numbers: the names of the existing date nodes, the day words
// of kDayWords (day_words.h) that no alias takes, then the aliases.
//
// They are read from the database at its fixed place (see app.h) without
// opening an App: nothing is created, migrated or written, so a completion
// never leaves a folder or a file behind. When there is no database file,
// or the folder or the file is one that App::New refuses, the list holds the
// day words alone.
#pragma once

#include <string>
#include <vector>

#include "app/errors.h"

namespace app {

[[nodiscard]] Result<std::vector<std::string>> SelectorWords();

}  // namespace app
