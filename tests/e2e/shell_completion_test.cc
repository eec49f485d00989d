// The generated completion scripts, each run in its own shell: bash always,
// zsh and fish when they are installed (skipped otherwise). Every case is a
// command line typed up to the cursor and the candidates the script offers.
//
// bash completes through its real completion variables and compgen; fish
// through "complete -C", its own completion engine. zsh's completion system
// only runs inside the line editor, so its script runs with small stand-ins
// for compadd, _describe, compset and _files that print what they were
// given, filtered by the word being completed as zsh would.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Each driver sources the script, then completes every line given after it,
// printing "@@" and then the candidates, one per line.

// Splits a line into words as bash does for completion ("=" is a word of its
// own), sets the completion variables and prints COMPREPLY.
constexpr const char* kBashDriver = R"(
source "$1" || exit 3
shift
for line in "$@"; do
  printf '@@\n'
  words=()
  for w in $line; do
    while [[ $w == *=* ]]; do
      [[ -n ${w%%=*} ]] && words+=("${w%%=*}")
      words+=("=")
      w=${w#*=}
    done
    [[ -n $w ]] && words+=("$w")
  done
  [[ $line == *' ' ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _arbo
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}"
done
exit 0
)";

constexpr const char* kZshDriver = R"(
_t_prefix=
_t_offer() {
  local w
  for w in "$@"; do
    [[ ${w[1,${#_t_prefix}]} == "$_t_prefix" ]] && print -r -- $w
  done
  return 0
}
compadd() {
  local -a found
  while (($#)); do
    case $1 in
      -a) found+=("${(@P)2}"); shift 2 ;;
      --) shift; found+=("$@"); break ;;
      -*) shift ;;
      *) found+=("$1"); shift ;;
    esac
  done
  _t_offer "${found[@]}"
}
_describe() { local -a items; items=("${(@P)argv[-1]}"); _t_offer "${items[@]%%:*}"; }
_files() { print -r -- '<files>'; }
compset() { [[ $1 == -P ]] && _t_prefix=${_t_prefix#*=}; return 0; }
# Loading the script also runs it once, as the completion system would.
words=(arbo)
CURRENT=1
source "$1" >/dev/null || exit 3
shift
for line in "$@"; do
  print -r -- '@@'
  words=(${=line})
  [[ $line == *' ' ]] && words+=('')
  CURRENT=${#words}
  _t_prefix=$words[CURRENT]
  _arbo
done
)";

constexpr const char* kFishDriver = R"(
source $argv[1]; or exit 3
for line in $argv[2..]
    echo @@
    complete -C $line
end
)";

struct Shell {
  std::string name;
  std::string script;                // under the generated folder
  std::vector<std::string> command;  // before the script and the lines
};

const Shell kBash{"bash", "bash/arbo", {"--norc", "--noprofile", "-c", kBashDriver, "bash"}};
const Shell kZsh{"zsh", "zsh/_arbo", {"-f", "-c", kZshDriver, "zsh"}};
const Shell kFish{"fish", "fish/arbo.fish", {"--no-config", "-c", kFishDriver}};

const std::vector<std::string> kCommands = {
    "add",  "alias",      "unalias", "tree",   "check",  "uncheck", "link",   "unlink", "list",
    "ls",   "list-dates", "lsd",     "rename", "remove", "rm",      "import", "stat",   "find",
    "move", "export",     "history", "undo",   "agenda", "carry",   "sync"};
const std::vector<std::string> kNodes = {
    "2001-02-03", "today",  "tomorrow", "yesterday", "monday", "tuesday", "wednesday",
    "thursday",   "friday", "saturday", "sunday",    "home",   "trip"};

struct Case {
  std::string line;
  std::vector<std::string> want;
  // Where a shell offers files its own way: what it offers instead.
  std::map<std::string, std::vector<std::string>> wantIn = {};
};

const std::vector<Case> kCases = {
    {"arbo ", kCommands},
    {"arbo li", {"link", "list", "list-dates"}},
    {"arbo lis", {"list", "list-dates"}},
    {"arbo -", {"-v", "--version", "-h", "--help"}},
    {"arbo rm -", {"-r", "--recursive", "-v", "--verbose", "-h", "--help"}},
    {"arbo rm -r -", {"-r", "--recursive", "-v", "--verbose"}},
    {"arbo tree ", kNodes},
    {"arbo ls tr", {"trip"}},
    {"arbo ls t", {"today", "tomorrow", "tuesday", "thursday", "trip"}},
    {"arbo check -- ", kNodes},
    {"arbo stat trip ", {}},
    {"arbo add -p ", kNodes},
    {"arbo add --predecessor=", kNodes},
    {"arbo add --predecessor=h", {"home"}},
    {"arbo add -r ", {}},
    {"arbo add milk ", {}},
    {"arbo link ", kNodes},
    {"arbo link trip home ", kNodes},
    {"arbo rename ", kNodes},
    {"arbo rename trip ", {}},
    {"arbo alias ", {}},
    {"arbo import -p ", kNodes},
    {"arbo import ",
     {"garden.txt", "notes"},
     {{"fish", {"garden.txt", "notes/"}}, {"zsh", {"<files>"}}}},
    {"arbo import garden.txt ", {}},
    {"arbo find ", {}},
    {"arbo move ", kNodes},
    {"arbo move trip to", {"today", "tomorrow"}},
    {"arbo export ", kNodes},
    {"arbo export -", {"-j", "--json", "-h", "--help"}},
    {"arbo agenda -", {"-n", "--days", "-j", "--json", "-h", "--help"}},
    {"arbo agenda -n ", {}},
    {"arbo carry ", kNodes},
    {"arbo carry -t ", kNodes},
    {"arbo carry -", {"-t", "--to", "-h", "--help"}},
    {"arbo sync ",
     {"garden.txt", "notes"},
     {{"fish", {"garden.txt", "notes/"}}, {"zsh", {"<files>"}}}},
    {"arbo sync -", {"-s", "--status", "-l", "--leave", "-n", "--new-device", "-h", "--help"}},
};

// The output of a driver cut at its "@@" lines: one list of candidates per
// line completed.
std::vector<std::vector<std::string>> sections(const std::string& out) {
  std::vector<std::vector<std::string>> found;
  std::istringstream lines(out);
  for (std::string c; std::getline(lines, c);) {
    if (c == "@@") {
      found.emplace_back();
    } else if (!found.empty()) {
      found.back().push_back(c);
    }
  }
  return found;
}

// The candidates offered for a line, sorted: a description after a tab
// dropped, and the "--option=" part of the word being completed taken off
// (fish repeats it).
std::vector<std::string> candidates(std::vector<std::string> offered, const std::string& line) {
  const std::string lastWord = line.substr(line.find_last_of(' ') + 1);
  const size_t eq = lastWord.find('=');
  const std::string optionPart = eq == std::string::npos ? "" : lastWord.substr(0, eq + 1);
  for (std::string& c : offered) {
    c = c.substr(0, c.find('\t'));
    if (!optionPart.empty() && c.starts_with(optionPart)) c = c.substr(optionPart.size());
  }
  std::sort(offered.begin(), offered.end());
  return offered;
}

// One database for all shells, which only read it: two dates (one with a
// node), two aliases.
class ShellCompletion : public ::testing::TestWithParam<Shell> {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = new Sandbox;
    Prepare(*sandbox_, {"add", "-p", "2001-02-03", "old"});  // 1, 2
    Prepare(*sandbox_, {"add", "-r", "Plan trip"});          // 3
    Prepare(*sandbox_, {"alias", "3", "trip"});
    Prepare(*sandbox_, {"alias", "2", "home"});
    // import completes file names in the working directory.
    std::filesystem::create_directories(sandbox_->dir() + "/work/notes");
    std::ofstream(sandbox_->dir() + "/work/garden.txt") << "Garden\n";
  }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }

  static Sandbox* sandbox_;
};

Sandbox* ShellCompletion::sandbox_ = nullptr;

TEST_P(ShellCompletion, OffersCommandsOptionsNodesAndFiles) {
  const Shell& shell = GetParam();
  const std::string program = FindProgram(shell.name);
  if (program.empty()) GTEST_SKIP() << shell.name << " is not installed";
  const std::string script = std::string(ARBO_GENERATED_DIR) + "/" + shell.script;
  ASSERT_TRUE(std::filesystem::exists(script)) << script;
  const Sandbox& sb = *sandbox_;
  const std::string work = sb.dir() + "/work";

  RunOptions opts;
  opts.cwd = work;
  // The scripts ask the arbo they find on PATH.
  const std::string binDir = std::filesystem::path(ARBO_BINARY).parent_path().string();
  const char* path = std::getenv("PATH");
  opts.env["PATH"] = binDir + ":" + (path != nullptr ? path : "/usr/bin:/bin");

  // One run of the shell completes every line.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), shell.command.begin(), shell.command.end());
  argv.push_back(script);
  for (const Case& c : kCases) argv.push_back(c.line);
  RunResult r = sb.Exec(argv, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto offered = sections(r.out);
  ASSERT_EQ(offered.size(), kCases.size()) << r.out;

  for (size_t i = 0; i < kCases.size(); ++i) {
    const Case& c = kCases[i];
    std::vector<std::string> want = c.want;
    if (auto own = c.wantIn.find(shell.name); own != c.wantIn.end()) want = own->second;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(candidates(offered[i], c.line), want) << shell.name << ": \"" << c.line << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellCompletion, ::testing::Values(kBash, kZsh, kFish),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
