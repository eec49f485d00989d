// "cmake --install" of the build: every file lands in its GNU place, under a
// prefix or under DESTDIR, the installed program runs, and each shell loads
// the installed completion with its own default settings.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kInstalled = {
    "bin/arbo",
    "share/bash-completion/completions/arbo",
    "share/doc/arbo/CHANGELOG.md",
    "share/doc/arbo/LICENSE",
    "share/doc/arbo/README.md",
    "share/fish/vendor_completions.d/arbo.fish",
    "share/man/man1/arbo.1",
    "share/zsh/site-functions/_arbo",
};

// Every file below root, relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Install, PutsEveryFileInItsPlaceUnderThePrefix) {
  Sandbox sb;
  const std::string prefix = sb.dir() + "/prefix";
  RunResult r = sb.Exec({ARBO_CMAKE_COMMAND, "--install", ARBO_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesBelow(prefix), kInstalled);

  EXPECT_EQ(readFile(prefix + "/share/man/man1/arbo.1"),
            readFile(std::string(ARBO_GENERATED_DIR) + "/man/arbo.1"));
  ExpectRun(sb.Exec({prefix + "/bin/arbo", "--version"}), "", VersionText(), 0);
  // fish does not search this prefix by itself: the install says what makes
  // it look.
  EXPECT_NE(r.out.find("\n    set -p fish_complete_path " + prefix +
                       "/share/fish/vendor_completions.d\n"),
            std::string::npos)
      << r.out;
}

TEST(Install, HonoursDestdir) {
  Sandbox sb;
  const std::string stage = sb.dir() + "/stage";
  RunOptions opts;
  opts.env["DESTDIR"] = stage;
  RunResult r =
      sb.Exec({ARBO_CMAKE_COMMAND, "--install", ARBO_BUILD_DIR, "--prefix", "/usr"}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesBelow(stage + "/usr"), kInstalled);
  EXPECT_EQ(filesBelow(stage).size(), kInstalled.size());
}

// A shell started with its default settings, on a machine where arbo was
// installed under a prefix: the folder where the install put the completion
// must be one that the shell searches, so that it loads it by itself. The
// machine's file system is a folder of the sandbox ({root} in the texts
// below), the home folder {root}/home/user; the install goes into {root}
// with DESTDIR. Folders the shell searches outside the home folder are moved
// into {root} as the case says. Each script prints what shows that the
// completion loaded: the function bash or zsh registered for arbo, or what
// fish offers for "arbo list-d".
struct Loading {
  std::string shell;
  std::string prefix;
  std::vector<std::string> args;           // after the shell's path
  std::map<std::string, std::string> env;  // besides HOME
  std::string want;                        // the script's output
};

// bash-completion loads a command's completion the first time it is
// completed, from share/bash-completion/completions under ~/.local and
// under every folder of XDG_DATA_DIRS, which is /usr/local/share:/usr/share
// when unset (moved into {root} here).
constexpr const char* kBashLoad =
    "source /usr/share/bash-completion/bash_completion && __load_completion arbo && "
    "complete -p arbo";
// compinit reads every folder of fpath; zsh's own fpath, each folder moved
// into {root} and ahead of the real one.
constexpr const char* kZshLoad =
    "fpath=({root}${^fpath} $fpath); autoload -Uz compinit && compinit -u -D && "
    "print -r -- ${_comps[arbo]}";
// The line the README gives for an install into ~/.local, which zsh does
// not search.
constexpr const char* kZshLoadHome =
    "fpath=(~/.local/share/zsh/site-functions $fpath); autoload -Uz compinit && "
    "compinit -u -D && print -r -- ${_comps[arbo]}";
// fish loads a command's completion from fish_complete_path when it is
// first completed.
constexpr const char* kFishLoad = "complete -C 'arbo list-d' | string split -f1 \\t";

const std::vector<Loading> kLoadings = {
    {"bash",
     "/usr/local",
     {"--norc", "--noprofile", "-c", kBashLoad},
     {{"XDG_DATA_DIRS", "{root}/usr/local/share:{root}/usr/share"}},
     "complete -F _arbo arbo\n"},
    {"bash",
     "/home/user/.local",
     {"--norc", "--noprofile", "-c", kBashLoad},
     {},
     "complete -F _arbo arbo\n"},
    {"zsh", "/usr/local", {"-f", "-c", kZshLoad}, {}, "_arbo\n"},
    {"zsh", "/home/user/.local", {"-f", "-c", kZshLoadHome}, {}, "_arbo\n"},
    {"fish", "/home/user/.local", {"-c", kFishLoad}, {}, "list-dates\n"},
    // Elsewhere, the line that the README and the install give.
    {"fish",
     "/usr/local",
     {"-c",
      "set -p fish_complete_path {root}/usr/local/share/fish/vendor_completions.d; "
      "complete -C 'arbo ch' | string split -f1 \\t"},
     {},
     "check\n"},
    // Debian's fish searches /usr/local only through XDG_DATA_DIRS, which
    // desktop sessions set.
    {"fish",
     "/usr/local",
     {"-c", kFishLoad},
     {{"XDG_DATA_DIRS", "{root}/usr/local/share/:{root}/usr/share/"}},
     "list-dates\n"},
};

void PrintTo(const Loading& l, std::ostream* os) { *os << l.shell << " " << l.prefix; }

std::string withRoot(std::string text, const std::string& root) {
  for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

class ShellLoadsCompletion : public ::testing::TestWithParam<Loading> {};

TEST_P(ShellLoadsCompletion, FromTheFolderTheInstallPutItIn) {
  const Loading& l = GetParam();
  const std::string program = FindProgram(l.shell);
  if (program.empty()) GTEST_SKIP() << l.shell << " is not installed";
  if (l.shell == "bash" && !fs::exists("/usr/share/bash-completion/bash_completion")) {
    GTEST_SKIP() << "bash-completion is not installed";
  }
  Sandbox sb;
  const std::string root = sb.dir() + "/root";
  RunOptions install;
  install.env["DESTDIR"] = root;
  RunResult r =
      sb.Exec({ARBO_CMAKE_COMMAND, "--install", ARBO_BUILD_DIR, "--prefix", l.prefix}, install);
  ASSERT_EQ(r.status, 0) << r.err;

  RunOptions opts;
  opts.env["HOME"] = root + "/home/user";
  const char* path = std::getenv("PATH");
  opts.env["PATH"] = root + l.prefix + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin");
  for (const char* name : {"XDG_DATA_DIRS", "XDG_DATA_HOME", "BASH_COMPLETION_USER_DIR"}) {
    if (!l.env.contains(name)) opts.unset_env.push_back(name);
  }
  for (const auto& [name, value] : l.env) opts.env[name] = withRoot(value, root);
  std::vector<std::string> argv{program};
  for (const std::string& a : l.args) argv.push_back(withRoot(a, root));
  ExpectRun(sb.Exec(argv, opts), l.want, "", 0);
}

INSTANTIATE_TEST_SUITE_P(Install, ShellLoadsCompletion, ::testing::ValuesIn(kLoadings),
                         [](const auto& info) {
                           const Loading& l = info.param;
                           const bool xdg = l.shell == "fish" && l.env.contains("XDG_DATA_DIRS");
                           return l.shell + (l.prefix == "/usr/local" ? "_usr_local" : "_home") +
                                  (xdg ? "_xdg_data_dirs" : "");
                         });

// The Debian package's changelog, written from CHANGELOG.md by
// cmake/debian_changelog.cmake: dated entries only, items as "  * ", the
// day of the week worked out.
TEST(DebianChangelog, HasAnEntryForEachReleaseInCHANGELOG) {
  Sandbox sb;
  std::ofstream(sb.dir() + "/CHANGELOG.md") << R"(# Changelog

What this file is.

## Unreleased

- Not released yet.

## 1.1.0 - 2024-02-29

A leap day.

- One item
  that goes on.
- Two; with a semicolon [and brackets].

## 1.0.0 - 2000-01-01

- First.
)";
  RunResult r = sb.Exec({ARBO_CMAKE_COMMAND, "-DCHANGELOG=" + sb.dir() + "/CHANGELOG.md",
                         "-DOUTPUT=" + sb.dir() + "/changelog", "-DPACKAGE=arbo",
                         "-DMAINTAINER=A Name <a@example.org>", "-P",
                         std::string(ARBO_SOURCE_DIR) + "/cmake/debian_changelog.cmake"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(sb.dir() + "/changelog"), R"(arbo (1.1.0) unstable; urgency=medium

  A leap day.

  * One item
    that goes on.
  * Two; with a semicolon [and brackets].

 -- A Name <a@example.org>  Thu, 29 Feb 2024 00:00:00 +0000

arbo (1.0.0) unstable; urgency=medium

  * First.

 -- A Name <a@example.org>  Sat, 01 Jan 2000 00:00:00 +0000
)");

  // A build of unreleased work: its version heads the changelog, with the
  // changes not released yet.
  r = sb.Exec({ARBO_CMAKE_COMMAND, "-DCHANGELOG=" + sb.dir() + "/CHANGELOG.md",
               "-DOUTPUT=" + sb.dir() + "/changelog", "-DPACKAGE=arbo",
               "-DMAINTAINER=A Name <a@example.org>",
               "-DUNRELEASED_VERSION=1.1.0+git20240301.abcdef0", "-DUNRELEASED_DATE=2024-03-01",
               "-P", std::string(ARBO_SOURCE_DIR) + "/cmake/debian_changelog.cmake"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(sb.dir() + "/changelog")
                  .starts_with("arbo (1.1.0+git20240301.abcdef0) unstable; urgency=medium\n\n"
                               "  * Not released yet.\n\n"
                               " -- A Name <a@example.org>  Fri, 01 Mar 2024 00:00:00 +0000\n\n"
                               "arbo (1.1.0) unstable;"));
}

}  // namespace
}  // namespace e2e
