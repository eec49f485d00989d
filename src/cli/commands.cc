#include "cli/commands.h"

#include <fmt/format.h>

#include "cli/cmds.h"

namespace cli {

using parser::Command;

namespace {

using TodayFunc = std::function<std::string()>;

void cmdAdd(Command& cmd, const std::string& today) {
  cmd.SetSpec("[ -p=<predecessor> | -r ] NAME_PARTS...");
  auto nameParts =
      cmd.StringsArg("NAME_PARTS", {}, "strings to be joined together to form the node's name");
  auto predecessor =
      cmd.StringOpt({'p', "predecessor"}, today, "predecessor to attach the node to");
  auto makeRoot = cmd.BoolOpt({'r', "root"}, false, "create a root node");
  cmd.SetAction([=] { actionAdd(*nameParts, *predecessor, *makeRoot, today); });
}

void cmdAlias(Command& cmd) {
  cmd.SetSpec("NODE_ID ALIAS");
  auto node = cmd.StringArg("NODE_ID", "", "node ID selector");
  auto alias = cmd.StringArg("ALIAS", "", "alias string");
  cmd.SetAction([=] { actionAlias(*node, *alias); });
}

void cmdUnalias(Command& cmd) {
  cmd.SetSpec("NODE_ID");
  auto node = cmd.StringArg("NODE_ID", "", "node ID selector");
  cmd.SetAction([=] { actionUnalias(*node); });
}

void cmdTree(Command& cmd, const std::string& today) {
  cmd.SetSpec("[NODE]");
  auto node = cmd.StringArg("NODE", today, "node selector");
  cmd.SetAction([=] { actionTree(*node); });
}

void cmdCheck(Command& cmd) {
  cmd.SetSpec("NODE...");
  auto nodes = cmd.StringsArg("NODE", {}, "node selector(s)");
  cmd.SetAction([=] { actionCheck(*nodes); });
}

void cmdUncheck(Command& cmd) {
  cmd.SetSpec("NODE...");
  auto nodes = cmd.StringsArg("NODE", {}, "node selector(s)");
  cmd.SetAction([=] { actionUncheck(*nodes); });
}

void cmdLink(Command& cmd) {
  cmd.SetSpec("ORIGIN TARGETS...");
  auto origin = cmd.StringArg("ORIGIN", "", "origin selector");
  auto targets = cmd.StringsArg("TARGETS", {}, "target selector(s)");
  cmd.SetAction([=] { actionLink(*origin, *targets); });
}

void cmdUnlink(Command& cmd) {
  cmd.SetSpec("ORIGIN TARGET");
  auto origin = cmd.StringArg("ORIGIN", "", "origin selector");
  auto target = cmd.StringArg("TARGET", "", "target selector");
  cmd.SetAction([=] { actionUnlink(*origin, *target); });
}

void cmdList(Command& cmd) {
  cmd.SetSpec("[NODE]");
  auto node = cmd.StringArg("NODE", "", "node selector");
  cmd.SetAction([=] { actionList(*node); });
}

void cmdListDates(Command& cmd) {
  cmd.SetAction([] { actionListDates(); });
}

void cmdRename(Command& cmd) {
  cmd.SetSpec("NODE NAME_PARTS...");
  auto node = cmd.StringArg("NODE", "", "node selector");
  auto nameParts = cmd.StringsArg("NAME_PARTS", {}, "strings forming the new node name");
  cmd.SetAction([=] { actionRename(*node, *nameParts); });
}

void cmdRemove(Command& cmd) {
  cmd.SetSpec("[-r] [-v] NODE...");
  auto nodes = cmd.StringsArg("NODE", {}, "node selector(s)");
  auto recursive = cmd.BoolOpt({'r', "recursive"}, false, "remove node and all its descendants");
  auto verbose = cmd.BoolOpt({'v', "verbose"}, false, "print each removed node");
  cmd.SetAction([=] { actionRemove(*nodes, *recursive, *verbose); });
}

void cmdImport(Command& cmd, const std::string& today) {
  cmd.SetSpec("[ -p=<predecessor> | -r ] [FILENAME]");
  auto filename = cmd.StringArg("FILENAME", "", "file containing tab-indented lines");
  auto predecessor = cmd.StringOpt({'p', "predecessor"}, today, "predecessor for the tree root(s)");
  auto makeRoot = cmd.BoolOpt({'r', "root"}, false, "create top-level tree(s)");
  const bool* predecessorGiven = cmd.Given(predecessor);
  cmd.SetAction([=] { actionImport(*filename, *predecessor, *predecessorGiven, *makeRoot); });
}

void cmdStat(Command& cmd) {
  cmd.SetSpec("NODE");
  auto node = cmd.StringArg("NODE", "", "node selector");
  cmd.SetAction([=] { actionStat(*node); });
}

void cmdFind(Command& cmd) {
  cmd.SetSpec("[-o] [-j] WORDS...");
  auto words = cmd.StringsArg("WORDS", {}, "words to look for in names and aliases");
  auto open = cmd.BoolOpt({'o', "open"}, false, "leave out completed tasks");
  auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of lines");
  cmd.SetAction([=] { actionFind(*words, *open, *json); });
}

void cmdMove(Command& cmd) {
  cmd.SetSpec("ORIGIN TARGETS...");
  auto origin = cmd.StringArg("ORIGIN", "", "origin selector (the new parent)");
  auto targets = cmd.StringsArg("TARGETS", {}, "target selector(s)");
  cmd.SetAction([=] { actionMove(*origin, *targets); });
}

void cmdExport(Command& cmd) {
  cmd.SetSpec("[-j] [NODE]");
  auto node = cmd.StringArg("NODE", "", "node selector; every top-level task when absent");
  auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of indented lines");
  cmd.SetAction([=] { actionExport(*node, *json); });
}

void cmdHistory(Command& cmd) {
  cmd.SetSpec("[-j] [ -n=<count> | -a ]");
  auto count = cmd.StringOpt({'n', "count"}, kHistoryCount, "number of changes to list");
  auto all = cmd.BoolOpt({'a', "all"}, false, "list every kept change");
  auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of lines");
  cmd.SetAction([=] { actionHistory(*count, *all, *json); });
}

void cmdUndo(Command& cmd) {
  cmd.SetAction([] { actionUndo(); });
}

void cmdAgenda(Command& cmd) {
  cmd.SetSpec("[-n=<days>] [-j]");
  auto days = cmd.StringOpt({'n', "days"}, kAgendaDays, "how many days after today to show");
  auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of lines");
  cmd.SetAction([=] { actionAgenda(*days, *json); });
}

void cmdCarry(Command& cmd, const std::string& today) {
  cmd.SetSpec("[-t=<day>] [DAY...]");
  auto days = cmd.StringsArg("DAY", {}, "day(s) to carry from; every day before today when absent");
  auto to =
      cmd.StringOpt({'t', "to"}, today, "day to carry to: a date or a day word (see man arbo)");
  cmd.SetAction([=] { actionCarry(*to, *days); });
}

void cmdSync(Command& cmd) {
  cmd.SetSpec("[ -s | -l | -n | DIR ]");
  auto dir = cmd.StringArg("DIR", "", "folder shared by the devices; named once, then remembered");
  auto status = cmd.BoolOpt({'s', "status"}, false,
                            "show the folder, the devices seen and what is not yet sent");
  auto leave = cmd.BoolOpt({'l', "leave"}, false, "stop syncing and forget the folder");
  auto newDevice = cmd.BoolOpt({'n', "new-device"}, false,
                               "go on as a new device (a copied configuration folder)");
  cmd.SetAction([=] { actionSync(*dir, *status, *leave, *newDevice); });
}

}  // namespace

std::unique_ptr<Command> BuildCommandTable(TodayFunc today) {
  auto root = std::make_unique<Command>(kProgramName, "A multitree-based personal task manager");
  root->SetVersion({'v', "version"}, "Show the version and exit",
                   fmt::format("{} {}", kProgramName, kVersion));

  root->AddCommand({"add"}, "Add a new node", [today](Command& c) { cmdAdd(c, today()); });
  root->AddCommand({"alias"}, "Create alias", cmdAlias);
  root->AddCommand({"unalias"}, "Remove alias", cmdUnalias);
  root->AddCommand({"tree"}, "Print tree representation rooted at node",
                   [today](Command& c) { cmdTree(c, today()); });
  root->AddCommand({"check"}, "Mark node(s) as completed", cmdCheck);
  root->AddCommand({"uncheck"}, "Revert node status to inactive", cmdUncheck);
  root->AddCommand({"link"}, "Create a link from one node to another", cmdLink);
  root->AddCommand({"unlink"}, "Remove an existing link between two nodes", cmdUnlink);
  root->AddCommand({"list", "ls"}, "List children of selected node", cmdList);
  root->AddCommand({"list-dates", "lsd"}, "List all date nodes", cmdListDates);
  root->AddCommand({"rename"}, "Rename a node", cmdRename);
  root->AddCommand({"remove", "rm"}, "Remove node(s)", cmdRemove);
  root->AddCommand({"import"}, "Import trees from indented lines",
                   [today](Command& c) { cmdImport(c, today()); });
  root->AddCommand({"stat"}, "Display node information", cmdStat);
  root->AddCommand({"find"}, "Find nodes by name", cmdFind);
  root->AddCommand({"move"}, "Move node(s) under another node", cmdMove);
  root->AddCommand({"export"}, "Export trees as indented lines or JSON", cmdExport);
  root->AddCommand({"history"}, "List recent changes", cmdHistory);
  root->AddCommand({"undo"}, "Undo the last change", cmdUndo);
  root->AddCommand({"agenda"}, "List what is left to do, past days first", cmdAgenda);
  root->AddCommand({"carry"}, "Move the open tasks of past days to today",
                   [today](Command& c) { cmdCarry(c, today()); });
  root->AddCommand({"sync"}, "Send this device's changes and apply the other devices'", cmdSync);
  return root;
}

}  // namespace cli
