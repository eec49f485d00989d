// The entry point: answers a completion request, decides what the output is
// drawn with (today's date, colour, the escaping of names), builds the
// command table, turns an empty command line into "tree" and hands the
// arguments to the parser; then writes what the parser refused with, or runs
// the selected command's action.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/action.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/startup.h"
#include "cli/utils.h"
#include "multitree/draw_context.h"
#include "parser/parser.h"

namespace {

// Parses the command line, writes the parser's text to standard error in one
// write and runs the selected action; the exit status, the parser's or the
// action's. Only here does a run end, by main returning it.
int run(parser::Command& root, const std::vector<std::string>& args) {
  parser::Outcome outcome = parser::Parse(root, args);
  if (!outcome.errText.empty()) {
    std::fflush(stdout);
    (void)cli::writeAll(STDERR_FILENO, outcome.errText);  // nowhere to report a failure
  }
  if (outcome.action) return outcome.action();
  return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
  // A run is short and its largest cost is touching fresh memory: keep what
  // is freed for reuse rather than handing it back to the system.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  if (cli::CompletionRequested(std::getenv(cli::kCompleteVariable))) {
    return cli::PrintCompletionWords();
  }
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  // The date is read once: the defaults of the commands and the drawing
  // agree on today for the whole run.
  cli::setDrawContext({
      .today = cli::today(),
      .color = cli::ColorWanted(std::getenv("TERM"), std::getenv("NO_COLOR"), terminal),
      // On any terminal, dumb or not, names and aliases never reach it raw.
      .escape = terminal,
  });

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back("tree");
  cli::setCommandLine(args);

  auto root = cli::BuildCommandTable([] { return cli::drawContext().today; });
  cli::NoteCommand(*root, args);
  return run(*root, args);
}
