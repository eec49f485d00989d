// The generated man page: groff and man render it without a warning, and it
// carries every command's description and every argument's and option's help
// text as "arbo COMMAND --help" shows them.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

const std::string kPage = std::string(ARBO_GENERATED_DIR) + "/man/arbo.1";

// The text with every run of blanks and line breaks made one space.
std::string collapsed(const std::string& text) {
  std::string out;
  std::istringstream words(text);
  for (std::string w; words >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The page as man renders it, in plain ASCII on very long lines.
RunResult renderPage(const Sandbox& sb, const std::string& man) {
  RunOptions opts;
  opts.env["MANWIDTH"] = "1000";
  opts.env["LANG"] = "C";
  opts.env["LC_ALL"] = "C";
  opts.unset_env = {"MANPAGER", "PAGER", "MANOPT"};
  return sb.Exec({man, "--warnings=w", "-l", kPage}, opts);
}

TEST(ManPage, GroffWarnsAboutNothing) {
  const std::string groff = FindProgram("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  Sandbox sb;
  ExpectRun(sb.Exec({groff, "-ww", "-z", "-man", kPage}), "", "", 0);
}

TEST(ManPage, ManRendersItWithoutWarnings) {
  const std::string man = FindProgram("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  Sandbox sb;
  RunResult r = renderPage(sb, man);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* part :
       {"ARBO(1)", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "NO_COLOR", "graph.db", "arbo 0.3.0"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
}

// The second column of each row of a help table, without its shown default.
std::vector<std::string> helpTexts(const std::string& help) {
  std::vector<std::string> texts;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // Rows are indented by two spaces; separator lines are blank.
    if (!line.starts_with("  ") || line.find_first_not_of(' ') != 2) continue;
    const size_t gap = line.find("   ", 2);
    if (gap == std::string::npos) continue;
    std::string text = line.substr(line.find_first_not_of(' ', gap));
    text = text.substr(0, text.find(" (default "));
    texts.push_back(text);
  }
  return texts;
}

TEST(ManPage, SaysWhatHelpSays) {
  const std::string man = FindProgram("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  Sandbox sb;
  const std::string page = collapsed(renderPage(sb, man).out);

  const std::string rootHelp = sb.Run({"--help"}).err;
  std::vector<std::string> commands;
  std::istringstream rows(rootHelp.substr(rootHelp.find("Commands:")));
  for (std::string row; std::getline(rows, row);) {
    if (row.starts_with("  ") && row.find_first_not_of(' ') == 2) {
      commands.push_back(row.substr(2, row.find_first_of(", ", 2) - 2));
    }
  }
  ASSERT_EQ(commands.size(), 14u);

  for (const std::string& text : helpTexts(rootHelp)) {
    EXPECT_NE(page.find(text), std::string::npos) << "root help: " << text;
  }
  for (const std::string& command : commands) {
    for (const std::string& text : helpTexts(sb.Run({command, "--help"}).err)) {
      EXPECT_NE(page.find(text), std::string::npos) << command << ": " << text;
    }
    EXPECT_NE(page.find("arbo " + command), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace e2e
