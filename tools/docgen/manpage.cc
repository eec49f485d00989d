#include "manpage.h"

#include <cctype>

namespace docgen {

namespace {

// The text for a macro argument in double quotes.
std::string quotedArgument(std::string_view text) {
  std::string out = "\"";
  for (char c : RoffEscape(text)) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A help text with its shown default, as one sentence of the page.
std::string helpLine(const std::string& help, const std::string& shownDefault) {
  std::string text = help;
  if (!shownDefault.empty()) text += " (default: " + shownDefault + ")";
  return RoffEscape(text) + "\n";
}

std::string valueName(ValueKind kind) { return kind == ValueKind::Node ? "NODE" : "VALUE"; }

// ".TP" item of an option: its names in bold, the value's name in italics.
std::string optionItem(const OptionDoc& o) {
  std::string names;
  for (const std::string& s : o.Spellings()) {
    if (!names.empty()) names += ", ";
    names += "\\fB" + RoffEscape(s) + "\\fR";
  }
  if (o.takesValue) names += " \\fI" + valueName(o.kind) + "\\fR";
  return ".TP\n" + names + "\n" + helpLine(o.help, o.shownDefault);
}

std::string commandSection(const ProgramDoc& program, const CommandDoc& c) {
  std::string names;
  for (const std::string& n : c.names) names += (names.empty() ? "" : ", ") + n;
  // ".sp 0" adds no space, but ends the item before for readers that take
  // the page apart line by line (fish's completions from man pages): the
  // last option's text would otherwise run on into this heading.
  std::string out = ".sp 0\n.SS " + quotedArgument(names) + "\n";
  out += ".B " + quotedArgument(program.name + " " + c.names.front()) + "\n";
  if (!c.grammar.empty()) out += RoffEscape(c.grammar) + "\n";
  out += ".PP\n" + RoffEscape(c.description) + ".\n";
  for (const ArgumentDoc& a : c.arguments) {
    out += ".TP\n.I " + quotedArgument(a.name + (a.isList ? "..." : "")) + "\n";
    out += helpLine(a.help, a.shownDefault);
  }
  for (const OptionDoc& o : c.options) out += optionItem(o);
  return out;
}

}  // namespace

std::string RoffEscape(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

Values ManPageValues(const ProgramDoc& program) {
  std::string description = program.description;
  if (!description.empty()) {
    description[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(description[0])));
  }
  std::string options;
  for (const OptionDoc& o : program.options) options += optionItem(o);
  std::string commands;
  for (const CommandDoc& c : program.commands) commands += commandSection(program, c);
  // The values replace whole lines of the template, whose own line break
  // follows each placeholder.
  if (!options.empty()) options.pop_back();
  if (!commands.empty()) commands.pop_back();
  return {{"VERSION", program.version},
          {"DATE", ARBO_RELEASE_DATE},
          {"DESCRIPTION", RoffEscape(description)},
          {"OPTIONS", options},
          {"COMMANDS", commands}};
}

}  // namespace docgen
