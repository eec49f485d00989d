/*
 * Reads the command table that the program itself registers and copies it into plain structs for
 * the man page and completion generators. DescribeProgram builds the table, sets up each command
 * and converts its arguments and options one by one. On the way, the kind of each value is derived
 * from its name, and defaults are turned into display text.
 */
#include "table.h"

#include <string_view>

#include "cli/commands.h"
#include "parser/parser.h"

namespace docgen {

namespace {

// What the table gets for today's date; no real default can look like it.
constexpr std::string_view kTodayMarker = "\x01today\x01";

// Which values name a node or a file, by the name of the argument or the
// long name of the option. Everything else is free text.
ValueKind argumentKind(const std::string& name) {
  // The match is exact and case-sensitive. A new argument that names a node or file has to be
  // added here, or completion treats it as free text.
  if (name == "NODE" || name == "ORIGIN" || name == "TARGET" || name == "TARGETS" ||
      name == "DAY") {
    return ValueKind::Node;
  }
  if (name == "FILENAME" || name == "DIR") return ValueKind::File;
  return ValueKind::None;
}

ValueKind optionKind(const std::string& longName) {
  return longName == "predecessor" || longName == "to" ? ValueKind::Node : ValueKind::None;
}

std::string shownText(const std::string& text) {
  // Empty stays empty, which readers take as no default; the marker becomes today's date without
  // quotes, and a default of x becomes "x" with them.
  if (text.empty()) return "";
  if (text == kTodayMarker) return "today's date";
  return "\"" + text + "\"";
}

OptionDoc describeOption(const parser::Option& o) {
  OptionDoc d;
  d.shortName = o.names.shortName;
  d.longName = o.names.longName;
  d.help = o.help;
  d.takesValue = !o.isBool;
  d.kind = d.takesValue ? optionKind(o.names.longName) : ValueKind::None;
  // A hidden default leaves the field empty, and so does a flag that is off by default, since only
  // "true" is worth showing.
  if (!o.hideDefault)
    d.shownDefault = o.isBool ? (o.defaultBool ? "true" : "") : shownText(o.defaultText);
  return d;
}

ArgumentDoc describeArgument(const parser::Argument& a) {
  ArgumentDoc d;
  d.name = a.name;
  d.help = a.help;
  d.isList = a.isList;
  d.kind = argumentKind(a.name);
  if (!a.isList) d.shownDefault = shownText(a.defaultText);
  return d;
}

std::string trimBlanks(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t");
  // Returning early matters, because substr would throw on npos. Otherwise " ab " gives b = 1 and
  // a length of 2 - 1 + 1 = 2.
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

}  // namespace

const char* KindWord(ValueKind kind) {
  switch (kind) {
    case ValueKind::Node:
      return "node";
    case ValueKind::File:
      return "file";
    case ValueKind::None:
      break;
  }
  return "none";
}

std::vector<std::string> OptionDoc::Spellings() const {
  std::vector<std::string> out;
  // The braces build a string of two characters, such as "-p".
  if (shortName != 0) out.push_back(std::string{'-', shortName});
  if (!longName.empty()) out.push_back("--" + longName);
  return out;
}

ProgramDoc DescribeProgram() {
  auto root = cli::BuildCommandTable([] { return std::string(kTodayMarker); });
  ProgramDoc p;
  p.name = root->names().front();
  p.description = root->description();
  p.versionText = root->versionText();
  p.version = cli::kVersionNumber;
  for (const auto& o : root->options()) p.options.push_back(describeOption(*o));
  for (const auto& sub : root->commands()) {
    // Setup runs before the lists are read, so that whatever it registers is included.
    sub->Setup();
    CommandDoc c;
    c.names = sub->names();
    c.description = sub->description();
    c.grammar = trimBlanks(sub->grammar());
    for (const auto& a : sub->arguments()) c.arguments.push_back(describeArgument(*a));
    for (const auto& o : sub->options()) c.options.push_back(describeOption(*o));
    p.commands.push_back(std::move(c));
  }
  return p;
}

}  // namespace docgen
