#include "helpers.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

namespace e2e {

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string VersionText() { return std::string("arbo v") + ARBO_VERSION + "\n"; }

void Prepare(const Sandbox& sb, const std::vector<std::string>& args) {
  RunResult r = sb.Run(args);
  ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  ASSERT_EQ(r.err, "") << args[0];
}

void ExpectRun(const RunResult& r, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, status);
}

RunOptions OnTerminal() {
  RunOptions o;
  o.tty = true;
  return o;
}

RunOptions AtTime(int64_t now, const std::string& tz) {
  RunOptions o;
  o.env["ARBO_FIXED_NOW"] = std::to_string(now);
  o.env["TZ"] = tz;
  o.env["LD_PRELOAD"] = FIXED_CLOCK_LIBRARY;
  // The sanitizers' runtime must come first, unless told it need not.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0";
  return o;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace e2e
