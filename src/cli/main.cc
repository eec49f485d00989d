// The entry point: decides about colour, builds the command table, turns an
// empty command line into "tree" and hands the arguments to the parser,
// which runs the selected command's action.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/parser.h"
#include "cli/utils.h"
#include "multitree/color.h"

int main(int argc, char** argv) {
  // Colour is off for the whole run on a dumb terminal or when standard
  // output goes anywhere but a terminal.
  const char* term = std::getenv("TERM");
  bool dumb = term != nullptr && std::string_view(term) == "dumb";
  multitree::SetColorEnabled(!dumb && isatty(STDOUT_FILENO) == 1);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back("tree");

  auto root = cli::BuildCommandTable(cli::today);
  return cli::Run(*root, args);
}
