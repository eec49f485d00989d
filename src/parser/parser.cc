/*
 * Keeps the tree of commands with their declarations and walks an argument list down it. The
 * declaring methods fill each command's lists, and matching and help later read those same lists.
 * Parse starts at the root; each level first answers version and help requests, then looks for a
 * subcommand name, matches what stands before it, sets the subcommand up and recurses with the
 * rest. Set-up has to come before the recursion, because the next level's help and grammar depend
 * on its declarations. The walk ends in an exit text or in an action for the caller.
 */
#include "parser/parser.h"

#include <optional>

#include "parser/grammar.h"
#include "parser/match.h"

namespace parser {

// The root's path is its bare name, and it has no set-up function, so its declarations are made on
// it directly.
Command::Command(std::string name, std::string description)
    : Command({name}, name, std::move(description), nullptr) {}

Command::Command(std::vector<std::string> names, std::string path, std::string description,
                 SetupFunc setup)
    : names_(std::move(names)),
      path_(std::move(path)),
      description_(std::move(description)),
      setup_(std::move(setup)) {}

Command::~Command() = default;

Command& Command::AddCommand(std::vector<std::string> names, std::string description,
                             SetupFunc setup) {
  // Built before names is moved away, and needs at least one name. With "remove" and "rm" under
  // "prog" the path is "prog remove", whichever alias is typed.
  std::string path = path_ + " " + names.front();
  // std::make_unique cannot reach the private constructor. Holding commands by pointer keeps the
  // returned reference valid when the vector grows.
  commands_.push_back(std::unique_ptr<Command>(
      new Command(std::move(names), std::move(path), std::move(description), std::move(setup))));
  return *commands_.back();
}

void Command::SetVersion(OptionNames names, std::string help, std::string text) {
  versionText_ = std::move(text);
  BoolOpt(std::move(names), false, std::move(help), /*hideDefault=*/true);
  // Must directly follow BoolOpt, which appended the option at the back.
  versionOption_ = options_.back().get();
}

void Command::SetSpec(std::string grammar) {
  // Tells a grammar set to the empty string from none set.
  hasGrammar_ = true;
  grammar_ = std::move(grammar);
}

const std::string* Command::StringArg(std::string name, std::string defaultValue,
                                      std::string help) {
  auto arg = std::make_unique<Argument>();
  arg->name = std::move(name);
  arg->help = std::move(help);
  // Copied before the next line moves from it; the other declaring methods keep the same order.
  arg->defaultText = defaultValue;
  arg->text = std::move(defaultValue);
  arguments_.push_back(std::move(arg));
  return &arguments_.back()->text;
}

const std::vector<std::string>* Command::StringsArg(std::string name,
                                                    std::vector<std::string> defaultValue,
                                                    std::string help) {
  auto arg = std::make_unique<Argument>();
  arg->name = std::move(name);
  arg->help = std::move(help);
  arg->isList = true;
  arg->defaultList = defaultValue;
  arg->list = std::move(defaultValue);
  arguments_.push_back(std::move(arg));
  return &arguments_.back()->list;
}

const std::string* Command::StringOpt(OptionNames names, std::string defaultValue, std::string help,
                                      bool hideDefault) {
  auto opt = std::make_unique<Option>();
  opt->names = std::move(names);
  opt->help = std::move(help);
  opt->hideDefault = hideDefault;
  opt->defaultText = defaultValue;
  opt->text = std::move(defaultValue);
  options_.push_back(std::move(opt));
  return &options_.back()->text;
}

const bool* Command::BoolOpt(OptionNames names, bool defaultValue, std::string help,
                             bool hideDefault) {
  auto opt = std::make_unique<Option>();
  opt->names = std::move(names);
  opt->help = std::move(help);
  opt->isBool = true;
  opt->hideDefault = hideDefault;
  opt->defaultBool = defaultValue;
  opt->flag = defaultValue;
  options_.push_back(std::move(opt));
  return &options_.back()->flag;
}

const bool* Command::Given(const void* value) const {
  for (const auto& opt : options_) {
    // Compares addresses, not values. Both fields are tried because StringOpt hands out text and
    // BoolOpt hands out flag.
    if (value == &opt->text || value == &opt->flag) return &opt->given;
  }
  return nullptr;
}

void Command::SetAction(ActionFunc action) { action_ = std::move(action); }

std::string Command::grammar() const {
  if (hasGrammar_) return grammar_;
  // Options plus arguments A and B give "[OPTIONS] A B "; with nothing declared the result is
  // empty.
  std::string g = options_.empty() ? "" : "[OPTIONS] ";
  for (const auto& a : arguments_) g += a->name + " ";
  return g;
}

void Command::Setup() {
  if (setupDone_) return;
  // Set before the call, so a nested Setup returns at once; a second run would declare everything
  // twice.
  setupDone_ = true;
  if (setup_) setup_(*this);
}

namespace {

bool isHelpRequest(const std::vector<std::string>& args) {
  return !args.empty() && (args.front() == "-h" || args.front() == "--help");
}

bool isVersionRequest(const Command& cmd, const std::vector<std::string>& args) {
  const Option* v = cmd.versionOption();
  if (v == nullptr || args.empty()) return false;
  const std::string& a = args.front();
  // The two guards keep a missing name from matching: an empty long name would otherwise accept a
  // plain "--".
  return (v->names.shortName != 0 && a == std::string{'-', v->names.shortName}) ||
         (!v->names.longName.empty() && a == "--" + v->names.longName);
}

// An outcome that writes text to standard error and ends with status.
Outcome exitWith(int status, std::string text) {
  Outcome o;
  o.status = status;
  o.errText = std::move(text);
  return o;
}

Outcome usageError(const Command& cmd, const std::string& reason) {
  return exitWith(2, "Error: " + reason + "\n" + HelpText(cmd));
}

// Matches args against the command's grammar and stores the values. A
// grammar that cannot be read is a fault of the program, not of the user.
std::optional<Outcome> matchLevel(const Command& cmd, const std::vector<std::string>& args) {
  auto grammar = ParseGrammar(cmd.grammar(), cmd);
  if (!grammar) {
    return exitWith(2, "invalid usage grammar \"" + cmd.grammar() + "\" of " + cmd.path() + ": " +
                           grammar.error().Message() + "\n");
  }
  auto fit = MatchAndStore(*grammar, cmd, args);
  if (!fit) return usageError(cmd, fit.error().Message());
  return std::nullopt;
}

Outcome parseLevel(Command& cmd, const std::vector<std::string>& args) {
  // Tested before help, so "-v -h" gives the version. A command without SetVersion has no version
  // option and falls through.
  if (isVersionRequest(cmd, args)) return exitWith(0, cmd.versionText() + "\n");
  if (isHelpRequest(args)) return exitWith(0, HelpText(cmd));

  for (size_t i = 0; i < args.size() && !cmd.commands().empty(); ++i) {
    for (const auto& sub : cmd.commands()) {
      for (const auto& name : sub->names()) {
        if (args[i] != name) continue;
        // For "-v=false add x" this holds just "-v=false"; its values are stored on this level
        // before the subcommand is entered.
        std::vector<std::string> before(args.begin(), args.begin() + static_cast<long>(i));
        if (auto failed = matchLevel(cmd, before)) return *failed;
        sub->Setup();
        return parseLevel(*sub, {args.begin() + static_cast<long>(i) + 1, args.end()});
      }
    }
  }

  if (auto failed = matchLevel(cmd, args)) return *failed;
  // A level without an action (the root) only dispatches.
  if (!cmd.action()) return exitWith(2, HelpText(cmd));
  // Status stays 0 and the text empty. The action reads through pointers into the command, so the
  // tree must outlive it.
  Outcome run;
  run.action = cmd.action();
  return run;
}

}  // namespace

Outcome Parse(Command& root, const std::vector<std::string>& args) {
  return parseLevel(root, args);
}

}  // namespace parser
