// The entry point: decides about colour and the escaping of names, builds
// the command table, turns an empty command line into "tree" and hands the
// arguments to the parser, which runs the selected command's action.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/parser.h"
#include "cli/utils.h"
#include "multitree/color.h"
#include "multitree/display.h"

int main(int argc, char** argv) {
  // Colour is off for the whole run on a dumb terminal or when standard
  // output goes anywhere but a terminal.
  const char* term = std::getenv("TERM");
  bool dumb = term != nullptr && std::string_view(term) == "dumb";
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  multitree::SetColorEnabled(!dumb && terminal);
  // On any terminal, dumb or not, names and aliases never reach it raw.
  multitree::SetEscapeControls(terminal);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back("tree");

  auto root = cli::BuildCommandTable(cli::today);
  return cli::Run(*root, args);
}
