// arbo's command table as the documentation sees it: every command with its
// names, description, usage grammar, arguments and options, taken from the
// same table that the program registers with its parser, so that the man
// page and the completion scripts say what "arbo COMMAND --help" says.
//
// It adds one thing the table does not hold: what a value names, so that a
// completion script knows what to offer for it (a node, a file, or nothing
// it could guess).
#pragma once

#include <string>
#include <vector>

namespace docgen {

enum class ValueKind { None, Node, File };

// The word for a kind in the completion scripts: "none", "node" or "file".
const char* KindWord(ValueKind kind);

struct ArgumentDoc {
  std::string name;
  std::string help;
  std::string shownDefault;  // as the man page writes it; empty when none
  bool isList = false;
  ValueKind kind = ValueKind::None;
};

struct OptionDoc {
  char shortName = 0;  // 0 for none
  std::string longName;
  std::string help;
  std::string shownDefault;
  bool takesValue = false;  // a text option; false for a boolean flag
  ValueKind kind = ValueKind::None;

  // "-p" and "--predecessor", those that exist.
  std::vector<std::string> Spellings() const;
};

struct CommandDoc {
  std::vector<std::string> names;  // primary name first, then aliases
  std::string description;
  std::string grammar;  // blanks trimmed; empty for none
  std::vector<ArgumentDoc> arguments;
  std::vector<OptionDoc> options;
};

struct ProgramDoc {
  std::string name;
  std::string description;
  std::string version;      // "0.3.0", without the "v"
  std::string versionText;  // what -v prints
  std::vector<OptionDoc> options;
  std::vector<CommandDoc> commands;
};

// Builds the table and sets up every command. Defaults that are today's date
// are written as "today's date".
ProgramDoc DescribeProgram();

}  // namespace docgen
