// The generated parts of the man page arbo(1). The prose around them is the
// template doc/arbo.1.in; these values fill its placeholders:
//   @VERSION@       the version number, for the page's title line
//   @DATE@          the date of the version's entry in CHANGELOG.md, for
//                   the title line too
//   @DESCRIPTION@   the program's description, for the NAME line
//   @OPTIONS@       the root's options
//   @COMMANDS@      every command: names, usage, description, arguments and
//                   options, with their help texts and shown defaults
#pragma once

#include <string>
#include <string_view>

#include "table.h"
#include "template.h"

namespace docgen {

// Text made safe for roff: backslashes as \e, hyphens as \- (so that
// options can be copied from the page), and a line that would begin with a
// control character protected by \&.
std::string RoffEscape(std::string_view text);

Values ManPageValues(const ProgramDoc& program);

}  // namespace docgen
