// Fuzzes the command-line parser with the real command table on random
// argument vectors (one argument per input line). Parse is the parser's
// whole decision without writing or running anything, so nothing exits.
// Checked: the outcome is one of the fixed kinds (an action with status 0;
// the version or a help text with status 0; a usage error or the root help
// with status 2), parsing is deterministic down to the stored values, and
// matching does work linear in the number of arguments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "fuzz_util.h"
#include "parser/grammar.h"
#include "parser/match.h"
#include "parser/parser.h"

namespace {

std::unique_ptr<parser::Command> table() {
  return cli::BuildCommandTable([] { return std::string("2024-02-29"); });
}

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Every stored value of every command, in declaration order.
std::string storedValues(const parser::Command& cmd) {
  std::string out = cmd.path() + ":";
  for (const auto& a : cmd.arguments()) {
    out += " " + a->name + "=" + a->text + "[";
    for (const auto& v : a->list) out += v + "\x1f";
    out += "]";
  }
  for (const auto& o : cmd.options()) out += " " + o->text + (o->flag ? "+" : "-");
  out += "\n";
  for (const auto& sub : cmd.commands()) out += storedValues(*sub);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments cannot hold a NUL byte: it ends an argument like a line feed.
  std::string text(fuzz::AsText(data, size));
  for (char& c : text) {
    if (c == '\0') c = '\n';
  }
  std::vector<std::string> args;
  for (std::string_view line : fuzz::Lines(text)) args.emplace_back(line);

  auto root = table();
  const parser::Outcome got = parser::Parse(*root, args);

  fuzz::Check(got.status == 0 || got.status == 2, "exit status 0 or 2");
  if (got.action) {
    fuzz::Check(got.status == 0 && got.errText.empty(), "an action comes alone, with status 0");
  } else {
    fuzz::Check(!got.errText.empty(), "without action something is written");
    fuzz::Check(got.errText.back() == '\n', "the text ends with a newline");
    const bool help = startsWith(got.errText, "\nUsage: arbo");
    if (got.status == 0) {
      fuzz::Check(
          help || got.errText == std::string(cli::kProgramName) + " " + cli::kVersion + "\n",
          "status 0: the version or a help text");
    } else {
      fuzz::Check(help || startsWith(got.errText, "Error: "), "status 2: a usage error or help",
                  got.errText);
    }
  }

  // The same arguments on a fresh table give the same outcome and values.
  auto again = table();
  const parser::Outcome second = parser::Parse(*again, args);
  fuzz::Check(second.status == got.status && second.errText == got.errText &&
                  static_cast<bool>(second.action) == static_cast<bool>(got.action),
              "parsing is deterministic");
  fuzz::Check(storedValues(*root) == storedValues(*again), "stored values are deterministic");

  // The work of matching the selected command's arguments stays linear.
  for (size_t i = 0; i < args.size(); ++i) {
    for (const auto& sub : root->commands()) {
      for (const auto& name : sub->names()) {
        if (args[i] != name) continue;
        auto fresh = table();
        parser::Command* cmd = nullptr;
        for (const auto& c : fresh->commands()) {
          if (c->names() == sub->names()) cmd = c.get();
        }
        cmd->Setup();
        auto grammar = parser::ParseGrammar(cmd->grammar(), *cmd);
        fuzz::Check(grammar.has_value(), "the command table's grammars read", cmd->grammar());
        std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
        parser::MatchStats stats;
        (void)parser::MatchAndStore(*grammar, *cmd, rest, &stats);
        fuzz::Check(stats.steps <= 64 * (rest.size() + 4), "matching work is linear",
                    std::to_string(stats.steps) + " steps for " + std::to_string(rest.size()));
        return 0;
      }
    }
  }
  return 0;
}
