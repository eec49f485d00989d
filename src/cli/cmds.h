// The actions of the commands. Each runs once after the command
// line has been parsed, with the values that parsing stored; each opens the
// application handle, does its work, prints, and closes the handle. Each
// gives the run's exit status: 0, or the status of the failure it wrote
// (exit_status.h).
#pragma once

#include <string>
#include <vector>

namespace cli {

// Adding and editing.
[[nodiscard]] int actionAdd(const std::vector<std::string>& nameParts,
                            const std::string& predecessor, bool makeRoot,
                            const std::string& today);
[[nodiscard]] int actionRename(const std::string& selector,
                               const std::vector<std::string>& nameParts);
[[nodiscard]] int actionAlias(const std::string& selector, const std::string& alias);
[[nodiscard]] int actionUnalias(const std::string& selector);
[[nodiscard]] int actionLink(const std::string& origin, const std::vector<std::string>& targets);
[[nodiscard]] int actionUnlink(const std::string& origin, const std::string& target);
[[nodiscard]] int actionCheck(const std::vector<std::string>& selectors);
[[nodiscard]] int actionUncheck(const std::vector<std::string>& selectors);

// Viewing.
[[nodiscard]] int actionTree(const std::string& selector);
[[nodiscard]] int actionList(const std::string& selector);
[[nodiscard]] int actionListDates();
[[nodiscard]] int actionStat(const std::string& selector);

// Batch.
[[nodiscard]] int actionRemove(const std::vector<std::string>& selectors, bool recursive,
                               bool verbose);
// predecessorGiven: -p was given (an outline goes under today's date
// node without it; an export -j document keeps its top level).
[[nodiscard]] int actionImport(const std::string& filename, const std::string& predecessor,
                               bool predecessorGiven, bool makeRoot);

// Daily use: finding, moving, exporting.
[[nodiscard]] int actionFind(const std::vector<std::string>& words, bool open, bool json);
[[nodiscard]] int actionMove(const std::string& origin, const std::vector<std::string>& targets);
[[nodiscard]] int actionExport(const std::string& selector, bool json);

// History.
[[nodiscard]] int actionHistory(const std::string& count, bool all, bool json);
[[nodiscard]] int actionUndo();

// Planning.
[[nodiscard]] int actionAgenda(const std::string& days, bool json);
[[nodiscard]] int actionCarry(const std::string& to, const std::vector<std::string>& days);

// Sync (cmds_sync.cc).
[[nodiscard]] int actionSync(const std::string& dir, bool status, bool leave, bool newDevice);

}  // namespace cli
