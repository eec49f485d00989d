// The generated man page: groff and man render it without a warning, and
// mandoc's checker finds nothing to report. (That it says what
// "arbo COMMAND --help" says is checked in tools/docgen.)
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

const std::string kPage = std::string(ARBO_GENERATED_DIR) + "/man/arbo.1";

TEST(ManPage, GroffWarnsAboutNothing) {
  const std::string groff = FindProgram("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  Sandbox sb;
  ExpectRun(sb.Exec({groff, "-ww", "-z", "-man", kPage}), "", "", 0);
}

TEST(ManPage, MandocFindsNothingToReport) {
  const std::string mandoc = FindProgram("mandoc");
  if (mandoc.empty()) GTEST_SKIP() << "mandoc is not installed";
  Sandbox sb;
  ExpectRun(sb.Exec({mandoc, "-Tlint", "-Wall", kPage}), "", "", 0);
}

TEST(ManPage, ManRendersItWithoutWarnings) {
  const std::string man = FindProgram("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  Sandbox sb;
  // Plain ASCII, where the tree drawings fall back to ASCII stand-ins, and
  // UTF-8.
  for (const std::string locale : {"C", "C.UTF-8"}) {
    RunOptions opts;
    opts.env["MANWIDTH"] = "80";
    opts.env["LANG"] = locale;
    opts.env["LC_ALL"] = locale;
    opts.unset_env = {"MANPAGER", "PAGER", "MANOPT"};
    RunResult r = sb.Exec({man, "--warnings=w", "-l", kPage}, opts);
    EXPECT_EQ(r.status, 0) << locale;
    EXPECT_EQ(r.err, "") << locale;
    for (const char* part : {"ARBO(1)", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "NO_COLOR",
                             "graph.db", "arbo 0.3.0", "2026-12-15"}) {
      EXPECT_NE(r.out.find(part), std::string::npos) << locale << ": " << part;
    }
  }
}

}  // namespace
}  // namespace e2e
