/*
 * Runs real child processes through Spawn and checks the outcome, exit code, times, memory,
 * environment and standard error it reports. The fixture gives each test a fresh temporary folder;
 * Shell builds a request whose standard error goes there, and Stderr reads it once Spawn has
 * returned. Spawn truncates that file on each run, so Stderr shows the latest child's output
 * alone. The time limits are wide, to leave room for a busy machine.
 */
#include "bench/spawn.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace bench {
namespace {

using Outcome = SpawnResult::Outcome;

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "arbo-spawn-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so templ holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed removal there instead of throwing a
    // filesystem error out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  SpawnRequest Shell(const std::string& script) const {
    SpawnRequest request;
    request.argv = {"/bin/sh", "-c", script};
    request.stderr_path = dir_ + "/stderr";
    return request;
  }
  std::string Stderr() const {
    std::ifstream in(dir_ + "/stderr");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

TEST_F(SpawnTest, ReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    Outcome outcome;
    int code;
  };
  const Case cases[] = {
      {"exit 0", Outcome::Exited, 0},
      {"exit 3", Outcome::Exited, 3},
      {"kill -TERM $$", Outcome::Signaled, 15},
      // Standard input is empty, standard output goes nowhere.
      {"read line; test -z \"$line\" && echo out", Outcome::Exited, 0},
  };
  for (const Case& c : cases) {
    SpawnResult r = Spawn(Shell(c.script));
    EXPECT_EQ(r.outcome, c.outcome) << c.script;
    EXPECT_EQ(r.code, c.code) << c.script;
    EXPECT_GT(r.ms, 0) << c.script;
    EXPECT_GT(r.peak_rss_kib, 0) << c.script;
  }
  EXPECT_EQ(Stderr(), "");
}

// Processor time counts what the child computes, not what it waits for.
TEST_F(SpawnTest, ProcessorTimeLeavesOutWaiting) {
  SpawnResult busy = Spawn(Shell("i=0; while [ $i -lt 200000 ]; do i=$((i + 1)); done"));
  ASSERT_TRUE(busy.Ok());
  EXPECT_GT(busy.cpu_ms, 10);
  EXPECT_LE(busy.cpu_ms, busy.ms * 1.5);
  // exec puts sleep in the shell's place, so the process measured is the one that waits.
  SpawnResult idle = Spawn(Shell("exec sleep 0.3"));
  ASSERT_TRUE(idle.Ok());
  EXPECT_GT(idle.ms, 250);
  EXPECT_LT(idle.cpu_ms, 100);
}

TEST_F(SpawnTest, KillsAChildPastItsTimeout) {
  // Spawn kills only the process it forked. Without exec, a shell could die and leave its sleep
  // running.
  SpawnRequest request = Shell("exec sleep 30");
  request.timeout = std::chrono::milliseconds(200);
  SpawnResult r = Spawn(request);
  EXPECT_EQ(r.outcome, Outcome::TimedOut);
  // Far below the 30 seconds of the sleep, so passing shows that the child was killed and not
  // waited for.
  EXPECT_LT(r.ms, 10000);
}

TEST_F(SpawnTest, SetsTheEnvironmentAndKeepsStandardError) {
  // Gives the runner a value of its own, which the request's value must replace in the child.
  setenv("ARBO_SPAWN_TEST", "outer", 1);
  SpawnRequest request = Shell("echo \"$ARBO_SPAWN_TEST $HOME_OVERRIDE\" >&2");
  request.env = {{"ARBO_SPAWN_TEST", "inner"}, {"HOME_OVERRIDE", "x"}};
  SpawnResult r = Spawn(request);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(Stderr(), "inner x\n");
  unsetenv("ARBO_SPAWN_TEST");
}

// The exec fails after the fork has succeeded, so Spawn sees a child that exited with 127 and does
// not report Failed.
TEST_F(SpawnTest, ProgramThatCannotRunExitsWith127) {
  SpawnRequest request = Shell("");
  request.argv = {dir_ + "/missing"};
  SpawnResult r = Spawn(request);
  EXPECT_EQ(r.outcome, Outcome::Exited);
  EXPECT_EQ(r.code, 127);
}

}  // namespace
}  // namespace bench
