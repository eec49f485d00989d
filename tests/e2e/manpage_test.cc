// The generated man page: groff and man render it without a warning, and
// mandoc's checker finds nothing to report. (That it says what
// "arbo COMMAND --help" says is checked in tools/docgen.)
#include <fstream>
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
                             "graph.db", "arbo " ARBO_VERSION, ARBO_RELEASE_DATE}) {
      EXPECT_NE(r.out.find(part), std::string::npos) << locale << ": " << part;
    }
  }
}

// fish makes completions of its own from the man pages it finds
// (fish_update_completions), for a program whose completion it did not
// find, as after an install under /usr/local: every option it reads from
// this page must be one of arbo's, with its own help, and nothing of the
// prose around them (once it offered "-p5" and "--predecessor (or)").
TEST(ManPage, FishReadsOnlyTheRealOptions) {
  const std::string tool = "/usr/share/fish/tools/create_manpage_completions.py";
  const std::string python = FindProgram("python3");
  if (python.empty() || !std::ifstream(tool)) GTEST_SKIP() << "fish's man page reader is missing";
  Sandbox sb;
  RunResult r = sb.Exec({python, tool, "-d", sb.dir(), kPage});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(sb.dir() + "/arbo.fish");
  std::string line;
  int options = 0;
  while (std::getline(in, line)) {
    if (!line.starts_with("complete ")) continue;
    ++options;
    // Short and long names alone: no old-style option ("-o p5"), and a
    // help text that is not a scrap of a sentence.
    EXPECT_EQ(line.find(" -o "), std::string::npos) << line;
    EXPECT_EQ(line.find(" -d or"), std::string::npos) << line;
    EXPECT_NE(line.find(" -l "), std::string::npos) << line;
    // An option's help ends where the option does.
    const size_t help = line.find(" -d ");
    if (help != std::string::npos) {
      EXPECT_EQ(line.find(" arbo ", help), std::string::npos) << line;
    }
  }
  EXPECT_GE(options, 10);
}

}  // namespace
}  // namespace e2e
