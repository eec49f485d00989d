/*
 * Turns a ProgramDoc into the shell source that replaces COMMAND_TABLE in a completion script.
 * Small helpers flatten options and arguments into word lists such as "-p:node", which shTable and
 * fishTable then quote and write out as assignments. Bash and zsh share one generator, with a flag
 * that adds the description arrays for zsh, while fish gets its own syntax. Nothing is kept
 * between calls, and commands come out in the order of the input.
 */
#include "completion.h"

#include <string>
#include <string_view>
#include <vector>

namespace docgen {

namespace {

// Words joined by a separator, one space by default.
std::string joined(const std::vector<std::string>& words, std::string_view sep = " ") {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // Joining does not quote, so a word that contains the separator can no longer be told apart in
    // the result.
    if (i > 0) out += sep;
    out += words[i];
  }
  return out;
}

// A POSIX shell word in single quotes (bash and zsh).
std::string shQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single-quoted shell word has no escapes, so the quote is closed, an escaped ' is added
      // and the quote is opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A fish word in single quotes, where only \ and ' need a backslash.
std::string fishQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Appends a space and the word. (Written out: g++ 12 warns wrongly about
// " " + word here at -O2.)
void appendWord(std::string& out, const std::string& word) {
  out += ' ';
  out += word;
}

std::vector<std::string> allNames(const ProgramDoc& program) {
  std::vector<std::string> names;
  for (const CommandDoc& c : program.commands)
    names.insert(names.end(), c.names.begin(), c.names.end());
  return names;
}

// Both spellings of a boolean option are listed, the short one first, as in "-r --recursive".
// Options with a value are left to valued(), so no option is in both lists.
std::vector<std::string> flags(const std::vector<OptionDoc>& options) {
  std::vector<std::string> out;
  for (const OptionDoc& o : options) {
    if (o.takesValue) continue;
    for (const std::string& s : o.Spellings()) out.push_back(s);
  }
  return out;
}

// "NAME:KIND" for each spelling of the options that take a value.
std::vector<std::string> valued(const std::vector<OptionDoc>& options) {
  std::vector<std::string> out;
  for (const OptionDoc& o : options) {
    if (!o.takesValue) continue;
    for (const std::string& s : o.Spellings()) out.push_back(s + ":" + KindWord(o.kind));
  }
  return out;
}

// The kinds keep the order of the arguments, because their position is all that ties them to the
// words typed. A repeating node argument gives the single word "node...".
std::vector<std::string> argumentKinds(const CommandDoc& c) {
  std::vector<std::string> out;
  for (const ArgumentDoc& a : c.arguments)
    out.push_back(std::string(KindWord(a.kind)) + (a.isList ? "..." : ""));
  return out;
}

// "NAME:DESCRIPTION" for zsh's _describe, every spelling of every option.
std::vector<std::string> zshOptionDescriptions(const std::vector<OptionDoc>& options) {
  std::vector<std::string> out;
  for (const OptionDoc& o : options) {
    // Each entry is quoted by itself since it becomes one array element, and help texts contain
    // spaces.
    for (const std::string& s : o.Spellings()) out.push_back(shQuote(s + ":" + o.help));
  }
  return out;
}

// The case branch, shared by bash and zsh, that sets a command's lists.
std::string shCaseBranch(const CommandDoc& c, bool withDescriptions) {
  // Aliases are further patterns of the same branch.
  std::string out = "    " + joined(c.names, "|") + ")\n";
  // The primary name is set whichever alias matched, so names must not be empty. The lists below
  // are assigned even when empty, which clears what an earlier call left in these global
  // variables.
  out += "      _arbo_primary=" + shQuote(c.names.front()) + "\n";
  out += "      _arbo_flags=" + shQuote(joined(flags(c.options))) + "\n";
  out += "      _arbo_valued=" + shQuote(joined(valued(c.options))) + "\n";
  out += "      _arbo_args=" + shQuote(joined(argumentKinds(c))) + "\n";
  if (withDescriptions) {
    out += "      _arbo_option_descriptions=(" + joined(zshOptionDescriptions(c.options)) + ")\n";
  }
  out += "      ;;\n";
  return out;
}

std::string shTable(const ProgramDoc& program, bool withDescriptions) {
  std::string out = "# Generated from arbo's command table.\n";
  out += "_arbo_commands=" + shQuote(joined(allNames(program))) + "\n";
  out += "_arbo_root_flags=" + shQuote(joined(flags(program.options))) + "\n";
  if (withDescriptions) {
    std::vector<std::string> described;
    for (const CommandDoc& c : program.commands) {
      // Aliases get entries of their own, each with the description of their command.
      for (const std::string& n : c.names) described.push_back(shQuote(n + ":" + c.description));
    }
    out += "_arbo_command_descriptions=(" + joined(described) + ")\n";
    out +=
        "_arbo_root_option_descriptions=(" + joined(zshOptionDescriptions(program.options)) + ")\n";
  }
  out += "\n";
  out += "# _arbo_command WORD: for the command named WORD, sets _arbo_primary (its\n";
  out += "# primary name), _arbo_flags (its boolean options), _arbo_valued (its options\n";
  out += "# that take a value, as NAME:KIND) and _arbo_args (the kinds of its positional\n";
  out += "# arguments in order, the last one ending in \"...\" when it repeats)";
  out +=
      withDescriptions ? "\n# and _arbo_option_descriptions (NAME:HELP for _describe).\n" : ".\n";
  out += "# Fails when WORD names no command.\n";
  out += "_arbo_command() {\n  case $1 in\n";
  for (const CommandDoc& c : program.commands) out += shCaseBranch(c, withDescriptions);
  // The fallback pattern must stay last, because the first matching branch wins. The closing brace
  // has no line break, since the template supplies it.
  out += "    *) return 1 ;;\n  esac\n}";
  return out;
}

std::string fishOptionLine(const std::string& condition, const OptionDoc& o) {
  std::string out = "complete -c arbo -n " + fishQuote(condition);
  if (o.shortName != 0) out += " -s " + std::string(1, o.shortName);
  if (!o.longName.empty()) out += " -l " + o.longName;
  if (o.takesValue) {
    out += " -x";
    // The single quotes keep fish from running __arbo_nodes while the script loads; it is
    // evaluated when completions are requested.
    if (o.kind == ValueKind::Node) out += " -a '(__arbo_nodes)'";
    if (o.kind == ValueKind::File) out += " -F";
  }
  return out + " -d " + fishQuote(o.help) + "\n";
}

std::string fishTable(const ProgramDoc& program) {
  std::string out = "# Generated from arbo's command table.\n";
  out += "\n";
  out += "# __arbo_command WORD: for the command named WORD, sets __arbo_primary (its\n";
  out += "# primary name), __arbo_valued (its options that take a value, as NAME:KIND)\n";
  out += "# and __arbo_args (the kinds of its positional arguments in order, the last\n";
  out += "# one ending in \"...\" when it repeats). Fails when WORD names no command.\n";
  out += "function __arbo_command --argument-names word\n";
  out += "    switch $word\n";
  for (const CommandDoc& c : program.commands) {
    out += "        case";
    for (const std::string& n : c.names) appendWord(out, fishQuote(n));
    out += "\n";
    out += "            set -g __arbo_primary " + fishQuote(c.names.front()) + "\n";
    // Without any words after the name, set stores an empty list, so a command without such
    // options does not keep the values of the one looked up before.
    out += "            set -g __arbo_valued";
    for (const std::string& v : valued(c.options)) appendWord(out, fishQuote(v));
    out += "\n";
    out += "            set -g __arbo_args";
    for (const std::string& k : argumentKinds(c)) appendWord(out, fishQuote(k));
    out += "\n";
  }
  // Quoted so that fish does not expand the star as a file name pattern before switch sees it.
  out += "        case '*'\n";
  out += "            return 1\n";
  out += "    end\n";
  out += "end\n\n";

  for (const OptionDoc& o : program.options) out += fishOptionLine("__arbo_wants_command", o);
  for (const CommandDoc& c : program.commands) {
    for (const std::string& n : c.names) {
      out += "complete -c arbo -n __arbo_wants_command -a " + fishQuote(n) + " -d " +
             fishQuote(c.description) + "\n";
    }
  }
  for (const CommandDoc& c : program.commands) {
    for (const OptionDoc& o : c.options) {
      // The condition holds the primary name only, the one that __arbo_command stores in
      // __arbo_primary for every alias. fishOptionLine quotes it as one word, as -n takes a single
      // argument.
      out += fishOptionLine("__arbo_wants_option " + c.names.front(), o);
    }
  }
  out.pop_back();  // the template's line break follows
  return out;
}

}  // namespace

// The key has to match the placeholder in the template, or FillTemplate fails. Passing false
// leaves out the description arrays, which only the zsh variant writes.
Values BashValues(const ProgramDoc& program) {
  return {{"COMMAND_TABLE", shTable(program, false)}};
}

Values ZshValues(const ProgramDoc& program) { return {{"COMMAND_TABLE", shTable(program, true)}}; }

Values FishValues(const ProgramDoc& program) { return {{"COMMAND_TABLE", fishTable(program)}}; }

}  // namespace docgen
