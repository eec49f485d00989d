/*
 * Builds the parser's command tree from one constant table, where each row pairs a command's names
 * and help text with a function that declares its arguments. BuildCommandTable registers every row
 * under the root command but leaves the row's set-up to a callback, which the parser calls with
 * the command to fill in. The set-up declares the arguments and options, receives handles to their
 * values, and returns an action that captures those handles. The values are read only when the
 * action runs, after parsing, and are then passed to the functions of cmds.h. Today's date comes
 * in as a function, so that it is asked for only where a default needs it.
 */
#include "cli/commands.h"

#include <string_view>

#include <fmt/format.h>

#include "cli/cmds.h"

namespace cli {

namespace {

using parser::ActionFunc;
using parser::Command;
using TodayFunc = std::function<std::string()>;

// One row of the command table, in the manner of ninja's tool table: the
// command's names, its one-line description, its usage grammar (none for a
// command without arguments or options), and its set-up, which declares
// the arguments and options on cmd and gives the action bound to their
// values. The action is the matching function of cmds.h; what it returns
// is the run's exit status. A set-up runs only when its command is
// selected, and only the ones whose defaults name today call today().
struct CommandRow {
  // The texts of a row are views of string literals; BuildCommandTable copies them into strings
  // where the parser is given them.
  std::string_view name;
  std::string_view alias;  // empty for none
  std::string_view description;
  std::string_view grammar;
  // A plain function pointer, so a row's lambda cannot capture anything: whatever it needs, today
  // included, has to come in as a parameter. The names and option letters it declares are those
  // used in the row's grammar, and the two have to be changed together.
  ActionFunc (*setup)(Command& cmd, const TodayFunc& today);
};

// Help lists the commands in the order of the rows; a new command goes
// after the existing ones.
const CommandRow kCommands[] = {
    {"add", "", "Add a new node", "[ -p=<predecessor> | -r ] NAME_PARTS...",
     [](Command& cmd, const TodayFunc& today) -> ActionFunc {
       // Asked once and used twice, as the default predecessor and as the last argument of
       // actionAdd, so the two cannot differ when midnight passes between two calls.
       const std::string day = today();
       auto nameParts = cmd.StringsArg("NAME_PARTS", {},
                                       "strings to be joined together to form the node's name");
       auto predecessor =
           cmd.StringOpt({'p', "predecessor"}, day, "predecessor to attach the node to");
       auto makeRoot = cmd.BoolOpt({'r', "root"}, false, "create a root node");
       // The capture copies the handles, not the values; dereferencing them in the set-up would
       // fix the defaults before parsing. For "add -r buy milk" the action finds the parts "buy"
       // and "milk" and makeRoot true, while predecessor still holds day.
       return [=] { return actionAdd(*nameParts, *predecessor, *makeRoot, day); };
     }},
    {"alias", "", "Create alias", "NODE_ID ALIAS",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto node = cmd.StringArg("NODE_ID", "", "node ID selector");
       auto alias = cmd.StringArg("ALIAS", "", "alias string");
       return [=] { return actionAlias(*node, *alias); };
     }},
    {"unalias", "", "Remove alias", "NODE_ID",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto node = cmd.StringArg("NODE_ID", "", "node ID selector");
       return [=] { return actionUnalias(*node); };
     }},
    {"tree", "", "Print tree representation rooted at node", "[NODE]",
     [](Command& cmd, const TodayFunc& today) -> ActionFunc {
       // Without NODE the tree of today's date node is drawn, the date being the default selector.
       auto node = cmd.StringArg("NODE", today(), "node selector");
       return [=] { return actionTree(*node); };
     }},
    {"check", "", "Mark node(s) as completed", "NODE...",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto nodes = cmd.StringsArg("NODE", {}, "node selector(s)");
       return [=] { return actionCheck(*nodes); };
     }},
    {"uncheck", "", "Revert node status to inactive", "NODE...",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto nodes = cmd.StringsArg("NODE", {}, "node selector(s)");
       return [=] { return actionUncheck(*nodes); };
     }},
    {"link", "", "Create a link from one node to another", "ORIGIN TARGETS...",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto origin = cmd.StringArg("ORIGIN", "", "origin selector");
       auto targets = cmd.StringsArg("TARGETS", {}, "target selector(s)");
       return [=] { return actionLink(*origin, *targets); };
     }},
    {"unlink", "", "Remove an existing link between two nodes", "ORIGIN TARGET",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto origin = cmd.StringArg("ORIGIN", "", "origin selector");
       auto target = cmd.StringArg("TARGET", "", "target selector");
       return [=] { return actionUnlink(*origin, *target); };
     }},
    {"list", "ls", "List children of selected node", "[NODE]",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       // The empty default has a meaning of its own: actionList then lists the roots instead of
       // one node's children.
       auto node = cmd.StringArg("NODE", "", "node selector");
       return [=] { return actionList(*node); };
     }},
    {"list-dates", "lsd", "List all date nodes", "",
     [](Command&, const TodayFunc&) -> ActionFunc { return actionListDates; }},
    {"rename", "", "Rename a node", "NODE NAME_PARTS...",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto node = cmd.StringArg("NODE", "", "node selector");
       auto nameParts = cmd.StringsArg("NAME_PARTS", {}, "strings forming the new node name");
       return [=] { return actionRename(*node, *nameParts); };
     }},
    {"remove", "rm", "Remove node(s)", "[-r] [-v] NODE...",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto nodes = cmd.StringsArg("NODE", {}, "node selector(s)");
       // -r means recursive here but root in add and import; options belong to their command, so
       // the letters do not clash.
       auto recursive =
           cmd.BoolOpt({'r', "recursive"}, false, "remove node and all its descendants");
       auto verbose = cmd.BoolOpt({'v', "verbose"}, false, "print each removed node");
       return [=] { return actionRemove(*nodes, *recursive, *verbose); };
     }},
    {"import", "", "Import trees from indented lines", "[ -p=<predecessor> | -r ] [FILENAME]",
     [](Command& cmd, const TodayFunc& today) -> ActionFunc {
       const std::string day = today();
       auto filename = cmd.StringArg("FILENAME", "", "file containing tab-indented lines");
       auto predecessor =
           cmd.StringOpt({'p', "predecessor"}, day, "predecessor for the tree root(s)");
       auto makeRoot = cmd.BoolOpt({'r', "root"}, false, "create top-level tree(s)");
       // The value alone cannot tell a day typed after -p from the same day filled in as the
       // default, so actionImport also gets whether the option was given. Like the values, the
       // flag is read through its pointer when the action runs.
       const bool* predecessorGiven = cmd.Given(predecessor);
       return [=] { return actionImport(*filename, *predecessor, *predecessorGiven, *makeRoot); };
     }},
    {"stat", "", "Display node information", "NODE",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto node = cmd.StringArg("NODE", "", "node selector");
       return [=] { return actionStat(*node); };
     }},
    {"find", "", "Find nodes by name", "[-o] [-j] WORDS...",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto words = cmd.StringsArg("WORDS", {}, "words to look for in names and aliases");
       auto open = cmd.BoolOpt({'o', "open"}, false, "leave out completed tasks");
       auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of lines");
       return [=] { return actionFind(*words, *open, *json); };
     }},
    {"move", "", "Move node(s) under another node", "ORIGIN TARGETS...",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       auto origin = cmd.StringArg("ORIGIN", "", "origin selector (the new parent)");
       // The argument order is that of link: the parent first, then the nodes that go under it.
       auto targets = cmd.StringsArg("TARGETS", {}, "target selector(s)");
       return [=] { return actionMove(*origin, *targets); };
     }},
    {"export", "", "Export trees as indented lines or JSON", "[-j] [NODE]",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       // Left out, NODE reaches actionExport as an empty string, which stands for every top-level
       // task.
       auto node = cmd.StringArg("NODE", "", "node selector; every top-level task when absent");
       auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of indented lines");
       return [=] { return actionExport(*node, *json); };
     }},
    {"history", "", "List recent changes", "[-j] [ -n=<count> | -a ]",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       // The count is declared as a string option, so its default is text as well and the action
       // receives it unparsed.
       auto count = cmd.StringOpt({'n', "count"}, kHistoryCount, "number of changes to list");
       auto all = cmd.BoolOpt({'a', "all"}, false, "list every kept change");
       auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of lines");
       return [=] { return actionHistory(*count, *all, *json); };
     }},
    {"undo", "", "Undo the last change", "",
     [](Command&, const TodayFunc&) -> ActionFunc { return actionUndo; }},
    {"agenda", "", "List what is left to do, past days first", "[-n=<days>] [-j]",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       // Taken as text and checked in actionAgenda, which refuses anything but a whole number from
       // 0 to its limit with a message of its own: "abc" and "-1" both end there.
       auto days = cmd.StringOpt({'n', "days"}, kAgendaDays, "how many days after today to show");
       auto json = cmd.BoolOpt({'j', "json"}, false, "write JSON instead of lines");
       return [=] { return actionAgenda(*days, *json); };
     }},
    {"carry", "", "Move the open tasks of past days to today", "[-t=<day>] [DAY...]",
     [](Command& cmd, const TodayFunc& today) -> ActionFunc {
       // No DAY leaves the list empty, and actionCarry hands it on like that rather than filling
       // in the days itself.
       auto days =
           cmd.StringsArg("DAY", {}, "day(s) to carry from; every day before today when absent");
       // today() is called in the set-up, so the default is a date already written out, while a
       // day word typed by the user is passed on as typed.
       auto to = cmd.StringOpt({'t', "to"}, today(),
                               "day to carry to: a date or a day word (see man arbo)");
       return [=] { return actionCarry(*to, *days); };
     }},
    {"sync", "", "Send this device's changes and apply the other devices'",
     "[ -s | -l | -n | DIR ]",
     [](Command& cmd, const TodayFunc&) -> ActionFunc {
       // An empty dir means that no folder was named; actionSync then leaves its wanted folder
       // unset.
       auto dir =
           cmd.StringArg("DIR", "", "folder shared by the devices; named once, then remembered");
       auto status = cmd.BoolOpt({'s', "status"}, false,
                                 "show the folder, the devices seen and what is not yet sent");
       auto leave = cmd.BoolOpt({'l', "leave"}, false, "stop syncing and forget the folder");
       auto newDevice = cmd.BoolOpt({'n', "new-device"}, false,
                                    "go on as a new device (a copied configuration folder)");
       // The grammar offers the three options and DIR as alternatives. actionSync still has an
       // order of its own, status before leave before the sync itself.
       return [=] { return actionSync(*dir, *status, *leave, *newDevice); };
     }},
};

}  // namespace

// today is taken by value and copied into each command's callback, because the callbacks run after
// this function has returned.
std::unique_ptr<Command> BuildCommandTable(TodayFunc today) {
  auto root = std::make_unique<Command>(kProgramName, "A multitree-based personal task manager");
  root->SetVersion({'v', "version"}, "Show the version and exit",
                   fmt::format("{} {}", kProgramName, kVersion));
  for (const CommandRow& row : kCommands) {
    // The full name comes first and the alias, if any, second: the list row gives "list", "ls",
    // the add row just "add".
    std::vector<std::string> names{std::string(row.name)};
    if (!row.alias.empty()) names.emplace_back(row.alias);
    // row is captured by reference, which holds because kCommands is a constant with static
    // lifetime; a table local to this function would leave the callbacks with dangling references.
    root->AddCommand(std::move(names), std::string(row.description), [&row, today](Command& cmd) {
      // Rows with an empty grammar, list-dates and undo, set no spec at all.
      if (!row.grammar.empty()) cmd.SetSpec(std::string(row.grammar));
      // The set-up declares the arguments on cmd while this argument is being evaluated, so they
      // are all in place before the action is set.
      cmd.SetAction(row.setup(cmd, today));
    });
  }
  return root;
}

}  // namespace cli
