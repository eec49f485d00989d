// End-to-end tests of planning: the day words, agenda and carry, run under
// a wall clock fixed at chosen days (helpers.h, AtTime).
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Monday 2027-01-04, 09:00 UTC.
constexpr int64_t kMonday = 1799053200;
constexpr int64_t kDay = 86400;

// The date name `days` days after 2027-01-04.
std::string Date(int64_t days) {
  const std::time_t t = kMonday + days * kDay;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A run on day `day` of the session (0 is Monday 2027-01-04), at 09:00 UTC.
RunOptions OnDay(int64_t day) { return AtTime(kMonday + day * kDay); }

// ---- day words ----

TEST(DayWords, AWeekdayIsTheNextSuchDayForEveryWeekdayAsToday) {
  Sandbox sb;
  const std::vector<std::vector<std::string>> words = {
      {"monday", "mon", "MONDAY"}, {"tuesday", "tue", "Tue"}, {"wednesday", "wed"},
      {"thursday", "thu"},         {"friday", "fri", "Fri"},  {"saturday", "sat"},
      {"sunday", "sun", "SunDay"},
  };
  for (int today = 0; today < 7; ++today) {  // Monday to Sunday
    for (int wd = 0; wd < 7; ++wd) {
      const int ahead = wd == today ? 7 : (wd - today + 7) % 7;
      for (const std::string& word : words[wd]) {
        SCOPED_TRACE("today " + Date(today) + ", " + word);
        ExpectRun(sb.Run({"tree", word}, OnDay(today)), "[ ] " + Date(today + ahead) + " (0)\n", "",
                  0);
      }
    }
  }
}

TEST(DayWords, CountedDaysAndWeeksAnAliasThatWinsAndABarePlusNumber) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Payday"});   // 1
  Prepare(sb, {"add", "-r", "Chores"});   // 2
  Prepare(sb, {"add", "-r", "Holiday"});  // 3
  Prepare(sb, {"alias", "1", "friday"});
  Prepare(sb, {"alias", "2", "+1w"});
  struct Case {
    std::string word;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"+1d", "[ ] " + Date(1) + " (0)\n", "", 0},
      {"+2w", "[ ] " + Date(14) + " (0)\n", "", 0},
      {"+2W", "[ ] " + Date(14) + " (0)\n", "", 0},
      {"+3650d", "[ ] " + Date(3650) + " (0)\n", "", 0},
      {"+3650w", "[ ] " + Date(3650 * 7) + " (0)\n", "", 0},
      // Beyond the range, or with a leading zero: an alias that no node has.
      {"+3651d", "", "Node does not exist\n", 1},
      {"+01d", "", "Node does not exist\n", 1},
      // A bare +N is the identifier N.
      {"+3", "[ ] Holiday (3)\n", "", 0},
      // An alias of the same text wins; another case is still the day word.
      {"friday", "[ ] Payday (1:friday)\n", "", 0},
      {"FRIDAY", "[ ] " + Date(4) + " (0)\n", "", 0},
      {"+1w", "[ ] Chores (2:+1w)\n", "", 0},
      {"+1W", "[ ] " + Date(7) + " (0)\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ExpectRun(sb.Run({"tree", c.word}, OnDay(0)), c.out, c.err, c.status);
  }
  // A day word creates its day as a typed date does.
  ExpectRun(sb.Run({"add", "-p", "Thu", "Call", "the", "bank"}, OnDay(0)), "(4) -> (5)\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes WHERE node_id = 4"), Date(3) + "\n");
}

// ---- agenda ----

TEST(Agenda, PastDaysOldestFirstThenTodayThenTheDaysAhead) {
  Sandbox sb;
  auto on = [&](std::vector<std::string> args) {
    RunResult r = sb.Run(args, OnDay(0));
    ASSERT_EQ(r.status, 0) << r.err;
  };
  on({"add", "-p", Date(-5), "Milk"});    // day 1, task 2
  on({"add", "-p", Date(-5), "Bread"});   // 3
  on({"add", "-p", Date(-2), "Eggs"});    // day 4, task 5
  on({"link", Date(-2), "2"});            // Milk also on the later past day
  on({"add", "-p", Date(-3), "Stamps"});  // day 6, task 7
  on({"link", Date(1), "7"});             // planned again for tomorrow
  on({"add", "-r", "Garden"});            // 9 (day 8 is tomorrow's)
  on({"add", "-p", "9", "Seeds"});        // 10
  on({"add", "-p", "10", "Tomatoes"});    // 11
  on({"add", "-p", "10", "Peppers"});     // 12
  on({"link", Date(-1), "10"});           // day 13: Seeds, in progress below
  on({"check", "11"});
  on({"check", "3"});                       // Bread is done
  on({"add", "Today's", "call"});           // day 14, task 15
  on({"add", "-p", Date(7), "In a week"});  // day 16, task 17
  on({"add", "-p", Date(8), "Too far"});    // day 18, task 19
  on({"add", "-p", Date(3), "All done"});   // day 20, task 21
  on({"check", "21"});

  const std::string lines = "[ ] " + Date(-2) +
                            " (4), 2 days ago\n"
                            "[ ] Eggs (5)\n"
                            "[ ] Milk (2)\n"
                            "[~] " +
                            Date(-1) +
                            " (13), yesterday\n"
                            "[~] Seeds (10)\n"
                            "[ ] " +
                            Date(0) +
                            " (14)\n"
                            "[ ] Today's call (15)\n"
                            "[ ] " +
                            Date(1) +
                            " (8)\n"
                            "[ ] Stamps (7)\n"
                            "[ ] " +
                            Date(7) +
                            " (16)\n"
                            "[ ] In a week (17)\n";
  ExpectRun(sb.Run({"agenda"}, OnDay(0)), lines, "", 0);
  ExpectRun(sb.Run({"agenda", "-n", "8"}, OnDay(0)),
            lines + "[ ] " + Date(8) + " (18)\n[ ] Too far (19)\n", "", 0);
  ExpectRun(sb.Run({"agenda", "--days=0"}, OnDay(0)), lines.substr(0, lines.find("[ ] " + Date(1))),
            "", 0);

  // On a terminal: the lines as lsd and ls colour them, today's yellow.
  RunOptions tty = OnDay(0);
  tty.tty = true;
  const RunResult shown = sb.Run({"agenda", "-n", "0"}, tty);
  const RunResult todays = sb.Run({"ls", "today"}, tty);
  EXPECT_NE(shown.out.find("\x1b[33m[ ]\x1b[0m \x1b[1m" + Date(0) +
                           "\x1b[0m \x1b[33m(14)\x1b[0m\n" + todays.out),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\x1b[36m[ ]\x1b[0m \x1b[1m" + Date(-2) +
                           "\x1b[0m \x1b[36m(4)\x1b[0m, 2 days ago\n"),
            std::string::npos)
      << shown.out;

  // The same as JSON, one task a line.
  const RunResult json = sb.Run({"agenda", "-j"}, OnDay(0));
  ASSERT_EQ(json.status, 0) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["today"], Date(0));
  ASSERT_EQ(doc["tasks"].size(), 6u);
  const auto& seeds = doc["tasks"][2];
  EXPECT_EQ(seeds["day"], Date(-1));
  EXPECT_EQ(seeds["day_id"], 13);
  EXPECT_EQ(seeds["days_from_today"], -1);
  EXPECT_EQ(seeds["id"], 10);
  EXPECT_EQ(seeds["name"], "Seeds");
  EXPECT_TRUE(seeds["alias"].is_null());
  EXPECT_EQ(seeds["status"], "in progress");
  EXPECT_EQ(seeds["created"], "2027-01-04T09:00:00Z");
  std::vector<int64_t> ids;
  for (const auto& t : doc["tasks"]) ids.push_back(t["id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{5, 2, 10, 15, 7, 17}));
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 8);
}

TEST(Agenda, NothingOpenSaysSoAndABadCountIsRefused) {
  Sandbox sb;
  ExpectRun(sb.Run({"agenda"}, OnDay(0)), "Nothing open on past days, today or the next 7 days\n",
            "", 0);
  ExpectRun(sb.Run({"agenda", "-j"}, OnDay(0)), "{\"today\":\"" + Date(0) + "\",\"tasks\":[]}\n",
            "", 0);
  Prepare(sb, {"add", "-p", Date(-1), "Done"});
  Prepare(sb, {"check", "2"});
  Prepare(sb, {"add", "-p", Date(2), "Later"});
  ExpectRun(sb.Run({"agenda", "-n", "1"}, OnDay(0)),
            "Nothing open on past days, today or tomorrow\n", "", 0);
  ExpectRun(sb.Run({"agenda", "-n", "0"}, OnDay(0)), "Nothing open on past days or today\n", "", 0);
  for (const char* bad : {"-1", "x", "3651", ""}) {
    SCOPED_TRACE(bad);
    ExpectRun(sb.Run({"agenda", std::string("--days=") + bad}, OnDay(0)), "",
              std::string(bad).empty() ? sb.Run({"agenda", "--days="}).err
                                       : "Days must be a whole number from 0 to 3650\n",
              std::string(bad).empty() ? 2 : 1);
  }
  ExpectRun(sb.Run({"agenda", "-n", "3650"}, OnDay(0)), "[ ] " + Date(2) + " (3)\n[ ] Later (4)\n",
            "", 0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// ---- carry ----

// Two weeks with an item left open on the first day: it shows in agenda
// every day until it is carried and done; a task whose project is planned
// for the day it would go to is refused with the reason.
TEST(Planner, TwoWeeksOfAnItemLeftOpen) {
  Sandbox sb;
  auto run = [&](int64_t day, std::vector<std::string> args) { return sb.Run(args, OnDay(day)); };
  auto prepare = [&](int64_t day, std::vector<std::string> args) {
    const RunResult r = run(day, args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  };
  auto ago = [](int64_t n) {
    return n == 1 ? std::string(", yesterday") : ", " + std::to_string(n) + " days ago";
  };
  prepare(0, {"add", "Milk"});               // day 1, task 2
  prepare(0, {"add", "Bread"});              // 3
  prepare(0, {"add", "-r", "Groceries"});    // 4
  prepare(0, {"add", "-p", "4", "Cheese"});  // 5
  prepare(0, {"link", "today", "5"});
  prepare(0, {"check", "3"});
  const std::string firstDay = "[~] " + Date(0) + " (1)";

  for (int64_t day = 1; day <= 4; ++day) {
    SCOPED_TRACE(day);
    ExpectRun(run(day, {"agenda"}), firstDay + ago(day) + "\n[ ] Cheese (5)\n[ ] Milk (2)\n", "",
              0);
  }
  // Saturday: the project is planned for today, and the carry brings Milk
  // and refuses Cheese, which the project reaches already.
  prepare(5, {"link", "today", "4"});  // day 6
  const std::string refusal = "Couldn't carry Cheese (5) from " + Date(0) +
                              ": Groceries (4) already reaches it from " + Date(5) + " (6)\n";
  const std::string before = firstDay + ago(5) + "\n[ ] Cheese (5)\n[ ] Milk (2)\n[ ] " + Date(5) +
                             " (6)\n[ ] Groceries (4)\n";
  ExpectRun(run(5, {"agenda"}), before, "", 0);
  ExpectRun(run(5, {"carry"}),
            "[ ] Milk (2) from " + Date(0) + "\nCarried 1 task to " + Date(5) + "\n", refusal, 1);
  const std::string after = firstDay + ago(5) + "\n[ ] Cheese (5)\n[ ] " + Date(5) +
                            " (6)\n[ ] Groceries (4)\n[ ] Milk (2)\n";
  ExpectRun(run(5, {"agenda"}), after, "", 0);
  // One undo takes the whole carry back.
  ExpectRun(run(5, {"undo"}), "Undone: arbo carry (" + Date(5) + " 09:00:00)\n", "", 0);
  ExpectRun(run(5, {"agenda"}), before, "", 0);
  ExpectRun(run(5, {"carry"}),
            "[ ] Milk (2) from " + Date(0) + "\nCarried 1 task to " + Date(5) + "\n", refusal, 1);

  // Sunday: Milk is yesterday's now.
  ExpectRun(run(6, {"agenda"}),
            firstDay + ago(6) + "\n[ ] Cheese (5)\n[ ] " + Date(5) +
                " (6), yesterday\n[ ] Groceries (4)\n[ ] Milk (2)\n",
            "", 0);
  prepare(7, {"check", "2"});
  ExpectRun(run(7, {"agenda"}),
            firstDay + ago(7) + "\n[ ] Cheese (5)\n[~] " + Date(5) + " (6), 2 days ago\n" +
                "[ ] Groceries (4)\n",
            "", 0);
  prepare(8, {"check", "5"});
  for (int64_t day = 8; day <= 13; ++day) {
    SCOPED_TRACE(day);
    ExpectRun(run(day, {"agenda"}), "Nothing open on past days, today or the next 7 days\n", "", 0);
  }
}

TEST(Carry, NamedDaysToAnotherDayAndWhatTheDaysLeftBecome) {
  Sandbox sb;
  auto prepare = [&](std::vector<std::string> args) {
    const RunResult r = sb.Run(args, OnDay(0));
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  };
  prepare({"add", "-p", Date(-2), "Call"});    // day 1, task 2
  prepare({"add", "-p", Date(-2), "Write"});   // 3
  prepare({"add", "-p", Date(-1), "Paint"});   // day 4, task 5
  prepare({"add", "-p", Date(-1), "Sand"});    // 6
  prepare({"add", "-p", "5", "First coat"});   // 7
  prepare({"add", "-p", "5", "Second coat"});  // 8
  prepare({"check", "6"});
  prepare({"check", "7"});                  // Paint is in progress
  prepare({"add", "-p", Date(3), "Plan"});  // day 9, task 10

  // Yesterday's open task to Friday: the day is left with done tasks only,
  // and is done.
  ExpectRun(sb.Run({"carry", "-t", "fri", "yesterday"}, OnDay(0)),
            "[~] Paint (5) from " + Date(-1) + "\nCarried 1 task to " + Date(4) + "\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_completed IS NOT NULL FROM nodes WHERE node_id = 4"), "1\n");
  ExpectRun(sb.Run({"tree", "fri"}, OnDay(0)),
            "[~] " + Date(4) + " (11)\n └──[~] Paint (5)\n     ├──[*] First coat (7)\n" +
                "     └──[ ] Second coat (8)\n",
            "", 0);
  // A future day by its date, and a day named twice: its day goes, emptied.
  ExpectRun(sb.Run({"carry", "--to=" + Date(-2), Date(3), "+3d"}, OnDay(0)),
            "[ ] Plan (10) from " + Date(3) + "\nCarried 1 task to " + Date(-2) + "\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes WHERE node_id = 9"), "0\n");
  // Nothing left to carry from, and days without a date node.
  ExpectRun(sb.Run({"carry", "-t", "tomorrow", Date(-1), "+9d"}, OnDay(0)),
            "Carried 0 tasks to " + Date(1) + "\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes WHERE node_name = '" + Date(1) + "'"), "0\n");
  // Every past day to today: the first day's three open tasks.
  ExpectRun(sb.Run({"carry"}, OnDay(0)),
            "[ ] Call (2) from " + Date(-2) + "\n[ ] Plan (10) from " + Date(-2) +
                "\n[ ] Write (3) from " + Date(-2) + "\nCarried 3 tasks to " + Date(0) + "\n",
            "", 0);
  ExpectRun(sb.Run({"lsd"}, OnDay(0)),
            "[x] " + Date(-1) + " (4)\n[~] " + Date(4) + " (11)\n[ ] " + Date(0) + " (12)\n", "",
            0);

  // What is not a day.
  ExpectRun(sb.Run({"carry", "-t", "2", Date(-1)}, OnDay(0)), "", "Couldn't carry: not a day\n", 1);
  ExpectRun(sb.Run({"carry", "2"}, OnDay(0)), "", "Couldn't carry: 2 is not a day\n", 1);
  ExpectRun(sb.Run({"carry", "-t", ""}, OnDay(0)), "", "Couldn't carry: invalid selector\n", 1);
}

TEST(Move, SaysWhyItRefusesAndPointsADayToCarry) {
  Sandbox sb;
  auto prepare = [&](std::vector<std::string> args) {
    const RunResult r = sb.Run(args, OnDay(0));
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  };
  prepare({"add", "-r", "Groceries"});       // 1
  prepare({"add", "-p", "1", "Milk"});       // 2
  prepare({"add", "-p", "2", "Skimmed"});    // 3
  prepare({"link", "today", "1"});           // day 4
  prepare({"add", "-p", "yesterday", "x"});  // day 5, task 6
  prepare({"add", "-r", "Bag"});             // 7
  prepare({"link", "7", "3"});
  ExpectRun(sb.Run({"move", "today", "2", "3", "7"}, OnDay(0)), "",
            "Couldn't move 2: Groceries (1) already reaches it from " + Date(0) +
                " (4)\nCouldn't move 3: Milk (2) already reaches it from " + Date(0) +
                " (4)\nCouldn't move 7: Milk (2) already reaches Skimmed (3) below it from " +
                Date(0) + " (4)\n",
            1);
  ExpectRun(sb.Run({"move", "today", "yesterday"}, OnDay(0)), "",
            "Couldn't move yesterday: " + Date(-1) +
                " is a day, which cannot move; to move its open tasks, use arbo carry -t " +
                Date(0) + " " + Date(-1) + "\n",
            1);
  // Not a day under a day: the rule's own words.
  ExpectRun(sb.Run({"move", "1", "5"}, OnDay(0)), "", "Couldn't move 5: cannot unroot date node\n",
            1);
}

// For scripts: status 2 when the database cannot be opened or read, 1 when
// the command ran and a task could not move.
TEST(Planner, StatusTwoForADatabaseThatCannotBeReadOrOpened) {
  Sandbox sb;
  Prepare(sb, {"add", "-p", Date(-1), "a"});  // day 1, task 2
  sb.Sql("UPDATE nodes SET node_completed = 'soon' WHERE node_id = 2");
  ExpectRun(sb.Run({"agenda"}, OnDay(0)), "", "invalid node record in DB (2)\n", 2);
  ExpectRun(sb.Run({"carry"}, OnDay(0)), "", "Couldn't carry: invalid node record in DB (2)\n", 2);
  std::ofstream(sb.dbPath(), std::ios::trunc) << std::string(4096, 'x');
  const std::string err = "couldn't initialize db: file is not a database\n";
  ExpectRun(sb.Run({"agenda"}, OnDay(0)), "", err, 2);
  ExpectRun(sb.Run({"carry"}, OnDay(0)), "", err, 2);
}

}  // namespace
}  // namespace e2e
