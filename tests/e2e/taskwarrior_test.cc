// End-to-end tests of import reading Taskwarrior's tasks: the fixture is a
// real `task export` (2.6) of a small sample, kept in data/ with the script
// that made it; Taskwarrior itself is not needed.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

const std::string kFixture = std::string(ARBO_SOURCE_DIR) + "/tests/e2e/data/taskwarrior-2.6.json";

// Days are local days: the sample's times are read in UTC.
RunOptions InUtc() {
  RunOptions o;
  o.env["TZ"] = "UTC";
  return o;
}

TEST(Taskwarrior, TheSampleImportsIntoProjectsAndDaysWithTheReportsCounts) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Home"});  // 1: the project Home is this task
  const std::string report =
      "Imported 9 tasks from Taskwarrior (2 completed, 5 planned)\n"
      "Skipped 1 task deleted and 1 template of recurring tasks\n"
      "Cut the descriptions of 1 task to 100 bytes, the first \"A description that runs on and "
      "on, well beyond one hundred bytes, so that arbo has to cut it at xxx\"\n"
      "Tags of 1 task left out, the first \"Pack boxes\"\n"
      "Annotations of 1 task left out, the first \"Pack boxes\"\n"
      "Priorities of 2 tasks left out, the first \"Pack boxes\"\n"
      "Dependencies of 1 task left out, the first \"Book flights\"\n"
      "Recurrences of 1 task left out, the first \"Pay rent\"\n"
      "Fields of your own (estimate) of 1 task left out, the first \"Renew passport\"\n";
  ExpectRun(sb.Run({"import", kFixture}, InUtc()), report, "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes WHERE node_id < 10 ORDER BY 1"),
            "1|Home\n2|Move\n3|Pack boxes\n4|2027-01-05\n5|Call the movers\n6|2027-01-04\n"
            "7|Water plants\n8|Renew passport\n9|2027-02-01\n");
  // Home.Move under Home; each task under its project and on its day
  // (scheduled, else due); the description cut before the two bytes of é.
  EXPECT_EQ(sb.Sql("SELECT origin_id || '>' || dest_id FROM links ORDER BY origin_id, dest_id"),
            "1>2\n1>7\n2>3\n2>5\n2>17\n4>3\n6>5\n9>8\n11>12\n14>13\n16>15\n");
  EXPECT_EQ(sb.Sql("SELECT length(CAST(node_name AS BLOB)) FROM nodes WHERE node_id = 10"), "99\n");
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes WHERE node_id IN (11, 12, 13) ORDER BY 1"),
            "Book flights\nPay rent\nTravel\n");
  // Completed at its end, created at its entry; the day of a completed task
  // is completed with it.
  EXPECT_EQ(sb.Sql("SELECT node_id, node_created, node_completed FROM nodes WHERE node_id IN (15, "
                   "16, 17) ORDER BY 1"),
            "15|1798899709|1798899713\n16|" +
                sb.Sql("SELECT node_created FROM nodes WHERE node_id = 16").substr(0, 10) +
                "|1798899713\n17|1798899709|1798899713\n");

  // A second import uses the projects made by the first.
  const RunResult again = sb.Run({"import", kFixture}, InUtc());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes WHERE node_name IN ('Home', 'Move', 'Travel')"),
            "3\n");
}

TEST(Taskwarrior, AFailedImportLeavesTheFileAsItWas) {
  // The first task is stored under a stored node, which it reopens (and
  // plans on a day, which makes its date node); the second cannot be
  // stored. A completed node without children must come back completed:
  // nothing derives its state once the new child is gone.
  const std::string pack =
      "{\"uuid\":\"a\",\"description\":\"Pack\",\"status\":\"pending\",\"entry\":"
      "\"20270102T142148Z\",\"scheduled\":\"20300105T000000Z\"";
  const std::string boom =
      "{\"uuid\":\"b\",\"description\":\"Boom\",\"status\":\"pending\",\"entry\":"
      "\"20270102T142148Z\"}";
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> prepare;
    std::vector<std::string> args;
    std::string project;  // of the first task
  };
  const std::vector<Case> cases = {
      {"a project with a completed child",
       {{"add", "-r", "Home"}, {"add", "-p", "1", "Done"}, {"check", "2"}},
       {"import"},
       "Home"},
      {"-p a completed task without children",
       {{"add", "-r", "Home"}, {"add", "-p", "1", "Solo"}, {"check", "2"}},
       {"import", "-p", "2"},
       ""},
      {"a project that is a completed task without children",
       {{"add", "-r", "Home"}, {"check", "1"}},
       {"import"},
       "Home"},
      {"a sub-project made under a completed task without children",
       {{"add", "-r", "Home"}, {"add", "-p", "1", "Move"}, {"check", "2"}},
       {"import"},
       "Home.Move.Boxes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    for (const auto& command : c.prepare) Prepare(sb, command);
    auto rows = [&] {
      return sb.Sql("SELECT node_id, node_name, quote(node_completed) FROM nodes ORDER BY 1") +
             sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY 1, 2");
    };
    const std::string before = rows();
    sb.Sql(
        "CREATE TRIGGER boom BEFORE INSERT ON nodes WHEN NEW.node_name = 'Boom' "
        "BEGIN SELECT RAISE(ABORT, 'no room for Boom'); END");
    RunOptions o = InUtc();
    o.stdin_text = "[" + pack + (c.project.empty() ? "" : ",\"project\":\"" + c.project + "\"") +
                   "},\n" + boom + "]\n";
    ExpectRun(sb.Run(c.args, o), "", "Couldn't import: no room for Boom\n", 1);
    EXPECT_EQ(rows(), before);
  }
}

TEST(Taskwarrior, AnArrayThatIsNoExportIsAnOutline) {
  Sandbox sb;
  RunOptions o;
  o.stdin_text = "[{\"uuid\":\"x\"}]\n\tchild\n";
  ExpectRun(sb.Run({"import", "-r"}, o),
            "[ ] [{\"uuid\":\"x\"}] (1)\n └──[ ] child (2)\nImported 1 trees (2 nodes)\n", "", 0);
}

}  // namespace
}  // namespace e2e
