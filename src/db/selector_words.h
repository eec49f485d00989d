// Read-only access to the database file for the shell completion: the words
// that name a node other than by its number, that is the names of the date
// nodes and the aliases.
//
// Unlike Database::New this never creates, migrates or changes the file: it
// opens an existing file read-only, checks that it is at schema version 1,
// reads everything with one statement, and closes it again. A missing file,
// another version or a file that cannot be read is a failure.
#pragma once

#include <string>
#include <vector>

#include "db/error.h"

namespace db {

struct SelectorWords {
  std::vector<std::string> dates;    // names of the date nodes, in byte order
  std::vector<std::string> aliases;  // the aliases, in byte order
};

[[nodiscard]] Result<SelectorWords> ReadSelectorWords(const std::string& filename);

}  // namespace db
