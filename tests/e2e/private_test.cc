// End-to-end tests of private files: what arbo creates is the user's alone
// whatever the umask, existing files that others can read are left as they
// are with a warning, and a folder or file that another user owns or may
// write is refused, judged by what a link leads to.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The permission bits of each path as `stat -c %a` prints them, one per
// line.
std::string Modes(const Sandbox& sb, const std::vector<std::string>& paths) {
  std::vector<std::string> argv{FindProgram("stat"), "-c", "%a"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  RunResult r = sb.Exec(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Runs arbo with the arguments under the umask, set by a shell as a user's
// would be.
RunResult RunUnderUmask(const Sandbox& sb, const std::string& mask,
                        const std::vector<std::string>& args, const RunOptions& opts = {}) {
  std::vector<std::string> argv{"/bin/sh", "-c", "umask " + mask + " && exec \"$0\" \"$@\"",
                                ARBO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return sb.Exec(argv, opts);
}

// The user "nobody", for files of another user; 0 when there is none.
uid_t Nobody() {
  const passwd* p = ::getpwnam("nobody");
  return p == nullptr ? 0 : p->pw_uid;
}

// Whether this run may give files to another user: as root, with a user
// "nobody" to give them to.
bool CanChown() { return ::geteuid() == 0 && Nobody() != 0; }

// Under any umask a first run makes the configuration folder, the folder
// arbo, graph.db and history.db (and every journal, which takes its
// database's mode) the owner's alone: 700 and 600. Before, umask 022 gave
// 755 and 644, and anyone on the machine could read every task and the
// names kept in the history.
TEST(Private, WhatARunCreatesIsTheOwnersAloneWhateverTheUmask) {
  for (const std::string mask : {"022", "000", "002", "077", "277"}) {
    SCOPED_TRACE("umask " + mask);
    Sandbox sb;
    const std::string config = sb.dir() + "/config";
    const std::string folder = config + "/arbo";
    RunOptions o;
    o.env["XDG_CONFIG_HOME"] = config;
    ExpectRun(RunUnderUmask(sb, mask, {"add", "-r", "secret"}, o), "(1)\n", "", 0);
    ExpectRun(RunUnderUmask(sb, mask, {"rename", "1", "still secret"}, o), "", "", 0);
    EXPECT_EQ(Modes(sb, {config, folder, folder + "/graph.db", folder + "/history.db"}),
              "700\n700\n600\n600\n");
  }
}

// The journals that SQLite makes while a change is written (graph.db's,
// history.db's, and the super-journal that commits both) are as private as
// their databases: watched while a large import writes, under umask 022.
// A journal takes its database's mode, so that of an existing 640 file is
// 640.
TEST(Private, JournalsAreAsPrivateAsTheirDatabases) {
  std::string outline;
  for (int i = 0; i < 8000; ++i) outline += "task " + std::to_string(i) + "\n\tsub\n";
  for (const mode_t existing : {mode_t{0}, mode_t{0640}}) {
    SCOPED_TRACE(existing);
    Sandbox sb;
    const std::string folder = sb.dir() + "/arbo";
    if (existing != 0) {
      Prepare(sb, {"add", "-r", "first"});
      fs::permissions(folder + "/graph.db", static_cast<fs::perms>(existing));
      fs::permissions(folder + "/history.db", static_cast<fs::perms>(existing));
    }
    const std::string want = existing != 0 ? "640" : "600";
    RunOptions o;
    o.stdin_text = outline;
    std::atomic<bool> done = false;
    std::thread run([&] {
      RunResult r = RunUnderUmask(sb, "022", {"import", "-r"}, o);
      EXPECT_EQ(r.status, 0) << r.err;
      done = true;
    });
    std::map<std::string, mode_t> seen;  // journal name to its modes
    while (!done) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == "graph.db" || name == "history.db") continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) {
          seen[name.starts_with("graph.db-mj") ? "super-journal" : name] |= st.st_mode & 07777;
        }
      }
    }
    run.join();
    EXPECT_TRUE(seen.contains("graph.db-journal"));
    for (const auto& [name, modes] : seen) {
      SCOPED_TRACE(name);
      std::ostringstream shown;
      shown << std::oct << modes;
      EXPECT_EQ(shown.str(), name == "super-journal" ? "600" : want);
    }
  }
}

// Folders and files that exist keep their modes; those that others can read
// are named in one line on standard error, once per run, with the command
// that makes them private.
TEST(Private, ExistingFilesThatOthersCanReadAreLeftAsTheyAreWithAWarning) {
  struct Case {
    std::string name;
    mode_t folder, graph, history;
    std::vector<std::string> named;  // relative to the sandbox
  };
  const std::vector<Case> cases = {
      {"folder", 0755, 0600, 0600, {"arbo"}},
      {"database", 0700, 0644, 0600, {"arbo/graph.db"}},
      {"history", 0700, 0600, 0604, {"arbo/history.db"}},
      {"all", 0711 | 0004, 0644, 0644, {"arbo", "arbo/graph.db", "arbo/history.db"}},
      {"the group only", 0750, 0640, 0640, {}},
      {"entered but not read", 0711, 0600, 0600, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    Prepare(sb, {"add", "-r", "a"});
    const std::string folder = sb.dir() + "/arbo";
    fs::permissions(folder, static_cast<fs::perms>(c.folder));
    fs::permissions(folder + "/graph.db", static_cast<fs::perms>(c.graph));
    fs::permissions(folder + "/history.db", static_cast<fs::perms>(c.history));
    const std::string before = Modes(sb, {folder, folder + "/graph.db", folder + "/history.db"});

    std::string warning;
    if (!c.named.empty()) {
      std::string list, paths;
      for (const std::string& n : c.named) {
        list += (list.empty() ? "" : ", ") + sb.dir() + "/" + n;
        paths += " " + sb.dir() + "/" + n;
      }
      warning = "Warning: other users can read " + list + "; chmod o-rwx" + paths +
                " keeps your tasks private\n";
    }
    ExpectRun(sb.Run({"add", "-r", "b"}), "(2)\n", warning, 0);
    ExpectRun(sb.Run({"ls", "1"}), "", warning, 0);
    EXPECT_EQ(Modes(sb, {folder, folder + "/graph.db", folder + "/history.db"}), before);
  }
}

// A folder or file that another user could have put there, or could change,
// is refused with a message that names it, before anything is opened or
// created: planted links would otherwise make arbo turn the user's own
// files into SQLite databases, and a planted database would show another
// user's tasks without a word. A link is judged by what it leads to, so a
// folder linked on purpose works when it is the user's own.
TEST(Private, AFolderOrFileAnotherUserCouldHavePutThereIsRefused) {
  struct Case {
    std::string name;
    bool chown;  // gives files to another user: only as root
    // Sets the sandbox up; gives the path the refusal names and why, or an
    // empty text when the run must work.
    std::function<std::string(const std::string& dir)> setup;
  };
  const uid_t nobody = Nobody();
  const std::string owned = ": it is owned by another user (uid " + std::to_string(nobody) + ")";
  const std::string writable = ": other users can write to it";
  auto own = [](const std::string& path) { fs::create_directories(path); };
  const std::vector<Case> cases = {
      {"folder writable by others", false,
       [&](const std::string& d) {
         own(d + "/arbo");
         fs::permissions(d + "/arbo", static_cast<fs::perms>(0777));
         return d + "/arbo" + writable;
       }},
      {"a link planted in a folder writable by others", false,
       [&](const std::string& d) {
         std::ofstream(d + "/victim") << "precious\n";
         own(d + "/arbo");
         fs::create_symlink(d + "/victim", d + "/arbo/graph.db");
         fs::permissions(d + "/arbo", static_cast<fs::perms>(0773));
         return d + "/arbo" + writable;
       }},
      {"database writable by others", false,
       [&](const std::string& d) {
         own(d + "/arbo");
         std::ofstream(d + "/arbo/graph.db").close();
         fs::permissions(d + "/arbo/graph.db", static_cast<fs::perms>(0602));
         return d + "/arbo/graph.db" + writable;
       }},
      {"history writable by others", false,
       [&](const std::string& d) {
         own(d + "/arbo");
         std::ofstream(d + "/arbo/history.db").close();
         fs::permissions(d + "/arbo/history.db", static_cast<fs::perms>(0666));
         return d + "/arbo/history.db" + writable;
       }},
      {"folder linked to a folder writable by others", false,
       [&](const std::string& d) {
         own(d + "/shared/arbo");
         fs::permissions(d + "/shared/arbo", static_cast<fs::perms>(0707));
         fs::create_directory_symlink(d + "/shared/arbo", d + "/arbo");
         return d + "/arbo (a link to " + d + "/shared/arbo)" + writable;
       }},
      {"folder linked on purpose to the user's own", false,
       [&](const std::string& d) {
         own(d + "/dotfiles/arbo");
         fs::permissions(d + "/dotfiles/arbo", static_cast<fs::perms>(0700));
         fs::create_directory_symlink(d + "/dotfiles/arbo", d + "/arbo");
         return std::string();
       }},
      {"database linked to the user's own file", false,
       [&](const std::string& d) {
         own(d + "/arbo");
         own(d + "/dotfiles");
         fs::create_symlink(d + "/dotfiles/graph.db", d + "/arbo/graph.db");
         return std::string();
       }},
      {"folder of another user", true,
       [&](const std::string& d) {
         own(d + "/arbo");
         EXPECT_EQ(::chown((d + "/arbo").c_str(), nobody, nobody), 0);
         return d + "/arbo" + owned;
       }},
      {"database of another user", true,
       [&](const std::string& d) {
         own(d + "/arbo");
         std::ofstream(d + "/arbo/graph.db").close();
         EXPECT_EQ(::chown((d + "/arbo/graph.db").c_str(), nobody, nobody), 0);
         return d + "/arbo/graph.db" + owned;
       }},
      {"history of another user", true,
       [&](const std::string& d) {
         own(d + "/arbo");
         std::ofstream(d + "/arbo/history.db").close();
         EXPECT_EQ(::chown((d + "/arbo/history.db").c_str(), nobody, nobody), 0);
         return d + "/arbo/history.db" + owned;
       }},
      {"folder linked to another user's folder", true,
       [&](const std::string& d) {
         own(d + "/theirs/arbo");
         EXPECT_EQ(::chown((d + "/theirs/arbo").c_str(), nobody, nobody), 0);
         fs::create_directory_symlink(d + "/theirs/arbo", d + "/arbo");
         return d + "/arbo (a link to " + d + "/theirs/arbo)" + owned;
       }},
      {"a link of another user to the user's own folder", true,
       [&](const std::string& d) {
         own(d + "/mine/arbo");
         fs::permissions(d + "/mine/arbo", static_cast<fs::perms>(0700));
         fs::create_directory_symlink(d + "/mine/arbo", d + "/arbo");
         EXPECT_EQ(::lchown((d + "/arbo").c_str(), nobody, nobody), 0);
         return std::string();
       }},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.chown && !CanChown()) {
      skipped = true;
      continue;
    }
    Sandbox sb;
    const std::string refused = c.setup(sb.dir());
    const std::string victim = sb.dir() + "/victim";
    if (refused.empty()) {
      ExpectRun(sb.Run({"add", "-r", "x"}), "(1)\n", "", 0);
      const RunResult listed = sb.Run({"history"});
      EXPECT_EQ(listed.status, 0);
      EXPECT_EQ(listed.err, "");
      continue;
    }
    const bool hadDatabase = fs::exists(sb.dir() + "/arbo/graph.db");
    // The fourteen end with status 1 when the database cannot be opened,
    // the commands beyond them with 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "-r", "x"}, {"ls"}, {"history"}, {"undo"}}) {
      const int status = args[0] == "history" || args[0] == "undo" ? 2 : 1;
      ExpectRun(sb.Run(args), "", "refusing to use " + refused + "\n", status);
    }
    // Nothing was opened or created.
    EXPECT_EQ(fs::exists(sb.dir() + "/arbo/graph.db"), hadDatabase);
    if (fs::exists(victim)) {
      EXPECT_EQ(readFile(victim), "precious\n");
    }
  }
  if (skipped) {
    GTEST_SKIP() << "the cases of files of another user need root (to give them to nobody)";
  }
}

// A link to a device is not judged by its owner and mode (/dev/null is
// root's and writable by all): history.db linked to /dev/null, to keep no
// history, is the user's own choice, and the change is made.
TEST(Private, ALinkToADeviceIsNotRefused) {
  Sandbox sb;
  fs::create_directories(sb.dir() + "/arbo");
  fs::create_symlink("/dev/null", sb.dir() + "/arbo/history.db");
  RunResult r = sb.Run({"add", "-r", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "(1)\n");
  EXPECT_EQ(r.err.find("refusing"), std::string::npos) << r.err;
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes"), "x\n");
}

// The shell completion reads no words from a folder that it would refuse.
TEST(Private, CompletionOffersNothingFromAFolderOthersCanWrite) {
  RunOptions completing;
  completing.env["ARBO_COMPLETE"] = "nodes";
  Sandbox empty;
  const std::string dayWords = empty.Run({}, completing).out;
  Sandbox sb;
  Prepare(sb, {"add", "-r", "x"});
  Prepare(sb, {"alias", "1", "secret"});
  ExpectRun(sb.Run({}, completing), dayWords + "secret\n", "", 0);
  fs::permissions(sb.dir() + "/arbo", static_cast<fs::perms>(0703));
  ExpectRun(sb.Run({}, completing), dayWords, "", 0);
}

}  // namespace
}  // namespace e2e
