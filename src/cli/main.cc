// The entry point: decides about colour and the escaping of names, answers
// a completion request, builds the command table, turns an empty command
// line into "tree" and hands the arguments to the parser, which runs the
// selected command's action.
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/action.h"
#include "cli/commands.h"
#include "cli/parser.h"
#include "cli/startup.h"
#include "cli/utils.h"
#include "multitree/color.h"
#include "multitree/display.h"

int main(int argc, char** argv) {
  // A run is short and its largest cost is touching fresh memory: keep what
  // is freed for reuse rather than handing it back to the system.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  multitree::SetColorEnabled(
      cli::ColorWanted(std::getenv("TERM"), std::getenv("NO_COLOR"), terminal));
  // On any terminal, dumb or not, names and aliases never reach it raw.
  multitree::SetEscapeControls(terminal);
  if (cli::CompletionRequested(std::getenv(cli::kCompleteVariable))) {
    return cli::PrintCompletionWords();
  }

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back("tree");
  cli::setCommandLine(args);

  auto root = cli::BuildCommandTable(cli::today);
  return cli::Run(*root, args);
}
