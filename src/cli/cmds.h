// The actions of the commands. Each runs once after the command
// line has been parsed, with the values that parsing stored; each opens the
// application handle, does its work, prints, and closes the handle. Fatal
// failures end the process through die/dief.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Adding and editing.
void actionAdd(const std::vector<std::string>& nameParts, const std::string& predecessor,
               bool makeRoot, const std::string& today);
void actionRename(const std::string& selector, const std::vector<std::string>& nameParts);
void actionAlias(const std::string& selector, const std::string& alias);
void actionUnalias(const std::string& selector);
void actionLink(const std::string& origin, const std::vector<std::string>& targets);
void actionUnlink(const std::string& origin, const std::string& target);
void actionCheck(const std::vector<std::string>& selectors);
void actionUncheck(const std::vector<std::string>& selectors);

// Viewing.
void actionTree(const std::string& selector);
void actionList(const std::string& selector);
void actionListDates();
void actionStat(const std::string& selector);

// Batch.
void actionRemove(const std::vector<std::string>& selectors, bool recursive, bool verbose);
// predecessorGiven: -p was given (an outline goes under today's date
// node without it; an export -j document keeps its top level).
void actionImport(const std::string& filename, const std::string& predecessor,
                  bool predecessorGiven, bool makeRoot);

// Daily use: finding, moving, exporting.
void actionFind(const std::vector<std::string>& words, bool open, bool json);
void actionMove(const std::string& origin, const std::vector<std::string>& targets);
void actionExport(const std::string& selector, bool json);

// History.
void actionHistory(const std::string& count, bool all, bool json);
void actionUndo();

// Planning.
void actionAgenda(const std::string& days, bool json);
void actionCarry(const std::string& to, const std::vector<std::string>& days);

// Sync (cmds_sync.cc).
void actionSync(const std::string& dir, bool status, bool leave, bool newDevice);

}  // namespace cli
