// A check of a recorded changeset before SQLite reads it: SQLite's
// changeset functions trust their input, and some damaged changesets make
// them loop for ever. A history file is a file like any other, damaged by a
// disk or an editor, so each record is read through once here first.
#pragma once

#include <string_view>

namespace db {

// Whether the bytes are a changeset of the tables nodes (5 columns) and
// links (3 columns) in SQLite's format, every value whole, nothing after
// the last change.
[[nodiscard]] bool WellFormedChangeset(std::string_view bytes);

}  // namespace db
