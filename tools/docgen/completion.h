// The generated parts of the shell completion scripts. Each script's logic
// is its template under completions/; the value of @COMMAND_TABLE@ gives it
// arbo's commands in the script's own language:
//   - the command names, aliases included (with descriptions for zsh and
//     fish);
//   - for each command, its boolean options, its options that take a value
//     with what the value names, and what its positional arguments name in
//     order, the last one marked "..." when it repeats;
//   - the root's options.
// What a value names is one of the words "node", "file" or "none".
#pragma once

#include "table.h"
#include "template.h"

namespace docgen {

Values BashValues(const ProgramDoc& program);
Values ZshValues(const ProgramDoc& program);
Values FishValues(const ProgramDoc& program);

}  // namespace docgen
