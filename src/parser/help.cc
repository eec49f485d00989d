// The help text of a command: usage line, description, then a two-column
// table of arguments, options and commands whose first column has one
// common width for the whole table.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "parser/parser.h"

namespace parser {

namespace {

// The first column is the longest first-column text plus this gap, and no
// narrower than kMinWidth.
constexpr size_t kGap = 3;
constexpr size_t kMinWidth = 15;

// A text as a double-quoted literal, with quotes, backslashes and control
// characters escaped.
std::string quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The shown default of an argument or option, empty when none is shown.
std::string shownDefault(const Argument& a) {
  if (!a.isList) return a.defaultText.empty() ? "" : quote(a.defaultText);
  if (a.defaultList.empty()) return "";
  std::string out = "[";
  for (size_t i = 0; i < a.defaultList.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote(a.defaultList[i]);
  }
  return out + "]";
}

std::string shownDefault(const Option& o) {
  if (o.hideDefault) return "";
  if (o.isBool) return o.defaultBool ? "true" : "";
  return o.defaultText.empty() ? "" : quote(o.defaultText);
}

std::string withDefault(const std::string& help, const std::string& def) {
  return def.empty() ? help : help + " (default " + def + ")";
}

std::string optionNames(const OptionNames& n) {
  std::string shortName = n.shortName != 0 ? std::string{'-', n.shortName} : "";
  if (n.longName.empty()) return shortName;
  if (shortName.empty()) return "    --" + n.longName;
  return shortName + ", --" + n.longName;
}

struct Section {
  std::string heading;
  std::vector<std::pair<std::string, std::string>> rows;  // first column without indent
};

std::vector<Section> sections(const Command& cmd) {
  std::vector<Section> out;
  if (!cmd.arguments().empty()) {
    Section s{"Arguments:", {}};
    for (const auto& a : cmd.arguments()) {
      s.rows.emplace_back(a->name, withDefault(a->help, shownDefault(*a)));
    }
    out.push_back(std::move(s));
  }
  if (!cmd.options().empty()) {
    Section s{"Options:", {}};
    for (const auto& o : cmd.options()) {
      s.rows.emplace_back(optionNames(o->names), withDefault(o->help, shownDefault(*o)));
    }
    out.push_back(std::move(s));
  }
  if (!cmd.commands().empty()) {
    Section s{"Commands:", {}};
    for (const auto& c : cmd.commands()) {
      std::string names;
      for (const auto& n : c->names()) names += (names.empty() ? "" : ", ") + n;
      s.rows.emplace_back(names, c->description());
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The text followed by spaces up to width bytes.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string trimBlanks(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

}  // namespace

std::string HelpText(const Command& cmd) {
  std::string out = "\nUsage: " + cmd.path();
  std::string grammar = trimBlanks(cmd.grammar());
  if (!grammar.empty()) out += " " + grammar;
  if (!cmd.commands().empty()) out += " COMMAND [arg...]";
  out += "\n\n" + cmd.description() + "\n";

  std::vector<Section> table = sections(cmd);
  size_t longest = 0;
  for (const auto& s : table) {
    for (const auto& [first, second] : s.rows) longest = std::max(longest, 2 + first.size());
  }
  const size_t width = std::max(longest + kGap, kMinWidth);

  for (const auto& s : table) {
    out += std::string(width, ' ') + "\n";
    out += padded(s.heading, width) + "\n";
    for (const auto& [first, second] : s.rows) out += padded("  " + first, width) + second + "\n";
  }
  if (!cmd.commands().empty()) {
    out += std::string(width, ' ') + "\n";
    out += "Run '" + cmd.path() + " COMMAND --help' for more information on a command.\n";
  }
  return out;
}

}  // namespace parser
