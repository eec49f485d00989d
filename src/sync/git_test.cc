#include "sync/git.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "db/temp_dir_testing.h"
#include "sync/session.h"

namespace syncing {
namespace {

namespace fs = std::filesystem;

// A bare repository and clones of it, with git set up only by the
// environment (no user or system configuration).
class GitTest : public testing::Test {
 protected:
  void SetUp() override {
    auto which = RunProgram({"git", "--version"});
    if (!which || which->status != 0) GTEST_SKIP() << "git is not installed";
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    for (const char* v : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) setenv(v, "Test", 1);
    for (const char* v : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) setenv(v, "t@example.org", 1);
    ASSERT_EQ(RunProgram({"git", "init", "--quiet", "--bare", remote()})->status, 0);
  }
  std::string remote() const { return dir_.File("remote.git"); }
  std::string clone(const std::string& name) const {
    auto r = RunProgram({"git", "clone", "--quiet", remote(), dir_.File(name)});
    EXPECT_EQ(r->status, 0) << r->err;
    return dir_.File(name);
  }
  static void put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << bytes;
  }
  static Git detect(const std::string& dir) {
    auto g = Git::Detect(dir);
    EXPECT_TRUE(g && *g) << (g ? "no git" : g.error().Message());
    return **g;
  }

  db::testing::TempDir dir_;
};

TEST_F(GitTest, APlainFolderOrAWorkTreeWithoutRemoteIsNoGitTransport) {
  auto plain = Git::Detect(dir_.path());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(*plain);
  ASSERT_EQ(RunProgram({"git", "init", "--quiet", dir_.File("local")})->status, 0);
  auto local = Git::Detect(dir_.File("local"));
  ASSERT_TRUE(local);
  EXPECT_FALSE(*local);
  // A folder inside a work tree with a remote is not its top.
  const std::string a = clone("a");
  fs::create_directories(a + "/inner");
  auto inner = Git::Detect(a + "/inner");
  ASSERT_TRUE(inner);
  EXPECT_FALSE(*inner);
}

TEST_F(GitTest, CommitsOnlyItsPathPushesAndARejectedPushAsksForAPull) {
  const std::string a = clone("a"), b = clone("b");
  Git ga = detect(a), gb = detect(b);
  EXPECT_EQ(ga.Remote(), "origin");

  // The first push makes the remote's branch; b pulls into its empty branch.
  ASSERT_TRUE(ga.Pull());
  put(a + "/arbo-sync/aa/1-1.ops", "a1");
  put(a + "/mine.txt", "the user's own, not committed");
  EXPECT_EQ(ga.Commit("arbo-sync/aa", "a 1"), true);
  EXPECT_EQ(ga.Commit("arbo-sync/aa", "a 1"), false);
  EXPECT_EQ(ga.Ahead(), true);
  EXPECT_EQ(ga.Push(), true);
  EXPECT_EQ(ga.Ahead(), false);
  auto status = RunProgram({"git", "-C", a, "status", "--porcelain"});
  EXPECT_EQ(status->out, "?? mine.txt\n");

  ASSERT_TRUE(gb.Pull());
  EXPECT_TRUE(fs::exists(b + "/arbo-sync/aa/1-1.ops"));

  // Both write; the second push is refused until it pulls.
  put(a + "/arbo-sync/aa/2-2.ops", "a2");
  put(b + "/arbo-sync/bb/1-1.ops", "b1");
  ASSERT_EQ(ga.Commit("arbo-sync/aa", "a 2"), true);
  ASSERT_EQ(gb.Commit("arbo-sync/bb", "b 1"), true);
  ASSERT_EQ(ga.Push(), true);
  EXPECT_EQ(gb.Push(), false);
  ASSERT_TRUE(gb.Pull());
  EXPECT_TRUE(fs::exists(b + "/arbo-sync/aa/2-2.ops"));
  EXPECT_EQ(gb.Push(), true);
  ASSERT_TRUE(ga.Pull());
  EXPECT_TRUE(fs::exists(a + "/arbo-sync/bb/1-1.ops"));
  // Nothing was rewritten: a's first commit is still in the remote's history.
  auto log = RunProgram({"git", "-C", remote(), "log", "--format=%s", "main"});
  if (log->status != 0) log = RunProgram({"git", "-C", remote(), "log", "--format=%s", "master"});
  EXPECT_NE(log->out.find("a 1\n"), std::string::npos) << log->out;
}

TEST_F(GitTest, AFailingRemoteIsGitsOwnMessage) {
  const std::string a = clone("a");
  Git ga = detect(a);
  fs::remove_all(remote());
  auto pulled = ga.Pull();
  ASSERT_FALSE(pulled);
  EXPECT_TRUE(pulled.error().Message().starts_with("git fetch: fatal: "))
      << pulled.error().Message();
}

// A lock file that no running git holds (a sync killed inside `git commit`)
// is reported with the file to remove, and left in place; one that a
// running git holds is waited for.
TEST_F(GitTest, ALockLeftBehindIsReportedAndOneHeldIsWaitedFor) {
  const std::string a = clone("a");
  Git ga = detect(a);
  ASSERT_TRUE(ga.Pull());
  put(a + "/arbo-sync/aa/1-1.ops", "a1");
  const std::string lock = a + "/.git/index.lock";
  put(lock, "");
  auto stale = ga.Commit("arbo-sync/aa", "a 1");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Message(),
            "git add: " + lock +
                " was left behind by a git that was stopped midway (no git runs in " + a +
                "); remove it and run arbo sync again");
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_FALSE(GitRunsIn(a));
  fs::remove(lock);

  // Another git commits (-a holds the index's lock while the hook runs).
  const std::string hook = a + "/.git/hooks/pre-commit";
  put(hook, "#!/bin/sh\nsleep 3\n");
  fs::permissions(hook, fs::perms::owner_all);
  put(a + "/theirs.txt", "theirs");
  ASSERT_EQ(RunProgram({"git", "-C", a, "add", "theirs.txt"})->status, 0);
  int theirs = -1;
  std::thread other([&] {
    theirs = RunProgram({"git", "-C", a, "commit", "--quiet", "-a", "-m", "theirs"})->status;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(lock) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(GitRunsIn(a));
  auto waited = ga.Commit("arbo-sync/aa", "a 1");
  other.join();
  EXPECT_EQ(theirs, 0);
  ASSERT_TRUE(waited) << waited.error().Message();
  EXPECT_TRUE(*waited);
  auto log = RunProgram({"git", "-C", a, "log", "--format=%s"});
  EXPECT_EQ(log->out, "a 1\ntheirs\n");
}

TEST(WrittenRecord, ReadsBackWhatItWroteAndPassesOverDamage) {
  const std::vector<Written> files = {{{1, 3}, 120, 0xabcdef0123456789}, {{4, 4}, 7, 1}};
  EXPECT_EQ(ParseWritten(FormatWritten(files)), files);
  EXPECT_EQ(ParseWritten("1-3 120 zz\n0-1 1 1\n5-5 2 2\nnonsense\n"),
            (std::vector<Written>{{{5, 5}, 2, 2}}));
  EXPECT_NE(ContentHash("a"), ContentHash("b"));
}

}  // namespace
}  // namespace syncing
