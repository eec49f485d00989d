// Temporary empty actions, so that the program links while the real ones are
// being written. Each function is deleted here when its real version lands.
#include "cli/cmds.h"

namespace cli {

void actionAdd(const std::vector<std::string>&, const std::string&, bool, const std::string&) {}
void actionRename(const std::string&, const std::vector<std::string>&) {}
void actionAlias(const std::string&, const std::string&) {}
void actionUnalias(const std::string&) {}
void actionLink(const std::string&, const std::vector<std::string>&) {}
void actionUnlink(const std::string&, const std::string&) {}
void actionCheck(const std::vector<std::string>&) {}
void actionUncheck(const std::vector<std::string>&) {}

}  // namespace cli
