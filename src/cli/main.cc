// The entry point: decides about colour, answers a completion request,
// builds the command table, turns an empty command line into "tree" and
// hands the arguments to the parser, which runs the selected command's
// action.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/parser.h"
#include "cli/startup.h"
#include "cli/utils.h"
#include "multitree/color.h"

int main(int argc, char** argv) {
  multitree::SetColorEnabled(
      cli::ColorWanted(std::getenv("TERM"), std::getenv("NO_COLOR"), isatty(STDOUT_FILENO) == 1));
  if (cli::CompletionRequested(std::getenv(cli::kCompleteVariable))) {
    return cli::PrintCompletionWords();
  }

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back("tree");

  auto root = cli::BuildCommandTable(cli::today);
  return cli::Run(*root, args);
}
