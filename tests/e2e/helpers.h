// Helpers shared by the end-to-end tests: today's date name, set-up runs
// that must succeed, the check of a whole run and the run options of a
// terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// The local date as the program names it (YYYY-MM-DD), computed right
// before it is used.
std::string Today();

// What --version writes: "arbo v", this build's version and a newline.
std::string VersionText();

// Runs a command that sets things up and must succeed quietly on stderr;
// a failure fails the test.
void Prepare(const Sandbox& sb, const std::vector<std::string>& args);

// Expects the run to have written exactly out and err and ended with status.
void ExpectRun(const RunResult& r, const std::string& out, const std::string& err, int status);

// Run options with standard output on a pseudo-terminal.
RunOptions OnTerminal();

// Run options under a wall clock fixed at `now` (Unix seconds) in the time
// zone tz: the run's every question for the current time gets that answer
// (fixed_clock.cc, loaded into the run).
RunOptions AtTime(int64_t now, const std::string& tz = "UTC0");

// The path of an executable named name on PATH, empty when there is none:
// for tests of other programs that skip when these are not installed.
std::string FindProgram(const std::string& name);

}  // namespace e2e
