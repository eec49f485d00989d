// The completion request: with ARBO_COMPLETE=nodes arbo prints the existing
// dates, the day words and the aliases, one per line, for the shell
// completion scripts, and only reads.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// The default is the value that the tests expect to turn completion on; OtherValuesAreIgnored
// passes near misses through the same parameter.
RunOptions completing(const std::string& what = "nodes") {
  RunOptions o;
  o.env["ARBO_COMPLETE"] = what;
  return o;
}

// Binary mode keeps the before and after copies comparable byte for byte. A file that cannot be
// opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The weekday words, offered after today, tomorrow and yesterday.
const std::string kWeekdays = "monday\ntuesday\nwednesday\nthursday\nfriday\nsaturday\nsunday\n";

TEST(Complete, PrintsDatesDayWordsThenAliasesAndChangesNothing) {
  Sandbox sb;
  const std::string today = Today();
  Prepare(sb, {"add", "-p", "2001-02-03", "old"});  // date node 1, task 2
  Prepare(sb, {"add", "today's"});                  // today's date node 3, task 4
  Prepare(sb, {"add", "-r", "Plan trip"});          // 5
  Prepare(sb, {"alias", "5", "trip"});
  Prepare(sb, {"alias", "4", "a b"});
  Prepare(sb, {"alias", "2", "2001-02-03x"});
  const std::string before = readFile(sb.dbPath());

  // The arguments are not looked at: this adds nothing.
  ExpectRun(sb.Run({"add", "x"}, completing()),
            "2001-02-03\n" + today + "\ntoday\ntomorrow\nyesterday\n" + kWeekdays +
                "2001-02-03x\na b\ntrip\n",
            "", 0);
  EXPECT_EQ(readFile(sb.dbPath()), before);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "5\n");
}

TEST(Complete, ADayWordThatIsAnAliasComesWithTheAliases) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Someday list"});  // 1
  Prepare(sb, {"alias", "1", "tomorrow"});
  ExpectRun(sb.Run({}, completing()), "today\nyesterday\n" + kWeekdays + "tomorrow\n", "", 0);
}

TEST(Complete, WithoutADatabaseOffersTheDayWordsAndCreatesNothing) {
  Sandbox sb;
  ExpectRun(sb.Run({}, completing()), "today\ntomorrow\nyesterday\n" + kWeekdays, "", 0);
  EXPECT_FALSE(std::filesystem::exists(sb.dir() + "/arbo"));
}

TEST(Complete, ADatabaseItCannotReadOffersNothing) {
  struct Case {
    std::string name;
    std::string setup;  // SQL run on a fresh file
  };
  const Case cases[] = {
      {"empty file", ""},
      {"newer version", "PRAGMA user_version = 2"},
      {"no tables", "PRAGMA user_version = 1"},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.Sql(c.setup);
    const std::string before = readFile(sb.dbPath());
    // Status 0 and a silent standard error keep error text out of the user's prompt while
    // completing.
    ExpectRun(sb.Run({}, completing()), "", "", 0);
    EXPECT_EQ(readFile(sb.dbPath()), before) << c.name;
  }
  Sandbox garbage;
  // An ofstream creates no folders, so the one for the database must exist first.
  std::filesystem::create_directories(garbage.dir() + "/arbo");
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // arbo runs.
  std::ofstream(garbage.dbPath()) << "not a database";
  ExpectRun(garbage.Run({}, completing()), "", "", 0);
  EXPECT_EQ(readFile(garbage.dbPath()), "not a database");
}

TEST(Complete, OtherValuesAreIgnored) {
  Sandbox sb;
  for (const std::string value : {"", "node", "NODES", "nodes "}) {
    ExpectRun(sb.Run({"-v"}, completing(value)), "", VersionText(), 0);
  }
}

}  // namespace
}  // namespace e2e
