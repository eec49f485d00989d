// A small command-line parser: a root command with subcommands, each with a
// usage grammar, positional arguments, text and boolean options, generated
// help and, for the root, a version request. It knows nothing of what the
// commands do.
//
// Use: create the root Command, give it a version with SetVersion, register
// commands with AddCommand. A command's set-up function runs only when that
// command has been selected; it declares the grammar (SetSpec), arguments
// (StringArg, StringsArg) and options (StringOpt, BoolOpt), keeps the
// pointers they return, and installs the action (SetAction), which reads the
// values through those pointers and returns the run's exit status. Parse
// then reads a command line and gives the outcome: the text for standard
// error with the exit status, or the selected command's action, which the
// caller runs. The parser itself writes nothing and runs nothing.
//
// Reading a command line, level by level (root, then the selected command):
//   1. At the root, a first argument of exactly -v or --version asks for the
//      version: its text and a newline, status 0.
//   2. A first argument of exactly -h or --help asks for the help of the
//      level, status 0.
//   3. At a level with subcommands, the first argument equal to a command name
//      selects it; the arguments before it must fit the level's grammar. With
//      no command named, a fitting command line gets the level's help and
//      status 2.
//   4. Otherwise the arguments must fit the level's grammar; then the values
//      are stored and the action is run.
// A misfit writes "Error: incorrect usage", a newline and the help of the
// level, status 2. A boolean option given a value that is no truth value
// writes a reason naming that value instead of "incorrect usage".
//
// Usage-grammar notation, elements separated by blanks:
//   NAME           one positional argument
//   NAME...        one or more, collected into the argument's list
//   [ ... ]        the enclosed elements are optional
//   a | b          exactly one of the alternatives (within brackets or whole)
//   -r, --root     the option with that name; "-p=<value>" names the value
//   [OPTIONS]      any number of the declared options, in any order
// A command without a grammar gets "[OPTIONS] " when it has options, then
// each argument's name followed by a space.
//
// Matching tries alternatives, optional parts and repetitions until the whole
// command line is consumed. A positional element takes the next argument when
// it does not begin with "-", is exactly "-" or is empty. An option element
// searches the leading options (passing over other declared options with
// their values and over "-") and stops at a positional argument, an
// undeclared option or "--"; it matches once. A "--" met as the next argument
// is dropped and makes every later argument positional.
//
// Option forms: -p v, -p=v, -pv, --name v, --name=v for text options (a
// separate value must not begin with "-"; a joined "=" value must not be
// empty); -r, --root, -r=VALUE, --root=VALUE for boolean options, VALUE one
// of 1 t T TRUE true True 0 f F FALSE false False; boolean short options may
// share one argument (-rv).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parser {

class Command;
using SetupFunc = std::function<void(Command&)>;
// A command's action; its value is the run's exit status.
using ActionFunc = std::function<int()>;

// How an option is named and shown. At least one name is required.
struct OptionNames {
  char shortName = 0;    // the letter after "-"; 0 for none
  std::string longName;  // the word after "--"; empty for none
};

// A declared positional argument with its stored value.
struct Argument {
  std::string name;  // upper case, as written in the grammar
  std::string help;
  bool isList = false;
  std::string defaultText;               // single-text arguments
  std::vector<std::string> defaultList;  // list arguments
  std::string text;                      // the stored value
  std::vector<std::string> list;         // the stored values
};

// A declared option with its stored value.
struct Option {
  OptionNames names;
  std::string help;
  bool isBool = false;
  bool hideDefault = false;
  std::string defaultText;
  bool defaultBool = false;
  std::string text;    // the stored value of a text option
  bool flag = false;   // the stored value of a boolean option
  bool given = false;  // whether the command line gave the option
};

class Command {
 public:
  // A root command: the program's name and a one-line description.
  Command(std::string name, std::string description);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // Registers a subcommand under its names (primary name first). Its set-up
  // function runs when it is selected. Returns the new command.
  Command& AddCommand(std::vector<std::string> names, std::string description, SetupFunc setup);

  // Declares the version option (a boolean flag whose default help never
  // shows) and the text it asks for.
  void SetVersion(OptionNames names, std::string help, std::string text);

  // Declarations, made from the set-up function. Each returns the place
  // where parsing stores the value, which starts out as the default and
  // lives as long as the command.
  void SetSpec(std::string grammar);
  const std::string* StringArg(std::string name, std::string defaultValue, std::string help);
  const std::vector<std::string>* StringsArg(std::string name,
                                             std::vector<std::string> defaultValue,
                                             std::string help);
  const std::string* StringOpt(OptionNames names, std::string defaultValue, std::string help,
                               bool hideDefault = false);
  const bool* BoolOpt(OptionNames names, bool defaultValue, std::string help,
                      bool hideDefault = false);
  void SetAction(ActionFunc action);
  // Where parsing records whether the command line gave the option whose
  // value lives at `value` (as StringOpt or BoolOpt returned it): a value
  // equal to the default tells that apart from no option only here. Null
  // for a place that is no option's.
  const bool* Given(const void* value) const;

  // What has been declared, for matching and help.
  const std::vector<std::string>& names() const { return names_; }
  const std::string& path() const { return path_; }
  const std::string& description() const { return description_; }
  const std::string& versionText() const { return versionText_; }
  const Option* versionOption() const { return versionOption_; }
  // The grammar as set, or the generated one when none was set.
  std::string grammar() const;
  const std::vector<std::unique_ptr<Argument>>& arguments() const { return arguments_; }
  const std::vector<std::unique_ptr<Option>>& options() const { return options_; }
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  const ActionFunc& action() const { return action_; }

  // Runs the set-up function once; later calls do nothing.
  void Setup();

 private:
  Command(std::vector<std::string> names, std::string path, std::string description,
          SetupFunc setup);

  std::vector<std::string> names_;
  std::string path_;
  std::string description_;
  std::string versionText_;
  const Option* versionOption_ = nullptr;
  bool hasGrammar_ = false;
  std::string grammar_;
  std::vector<std::unique_ptr<Argument>> arguments_;
  std::vector<std::unique_ptr<Option>> options_;
  std::vector<std::unique_ptr<Command>> commands_;
  SetupFunc setup_;
  bool setupDone_ = false;
  ActionFunc action_;
};

// What a command line leads to: text for standard error with an exit
// status, or an action to run, whose value is then the exit status.
struct Outcome {
  int status = 0;
  std::string errText;
  ActionFunc action;  // set when a command was selected and its values stored
};

// Parses the arguments that follow the program's name; runs the set-up
// function of the selected command and stores its values, but writes
// nothing and runs no action.
Outcome Parse(Command& root, const std::vector<std::string>& args);

// The help text of a command, as written to standard error.
[[nodiscard]] std::string HelpText(const Command& cmd);

}  // namespace parser
