// End-to-end tests of find: each hit with where it sits, --open, folding of
// case and accents, whole-character matching, the words refused, and -j.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

struct Case {
  std::vector<std::string> args;
  std::string out;
  int status;
};

void ExpectCases(const Sandbox& sb, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ExpectRun(sb.Run(c.args), c.out, "", c.status);
  }
}

// Two projects with a task Pack each, one of them also planned for two
// days, a Pack of its own on a day, and a Pack at the top.
void Packs(const Sandbox& sb) {
  Prepare(sb, {"add", "-r", "Plan trip"});   // 1
  Prepare(sb, {"add", "-p", "1", "Pack"});   // 2
  Prepare(sb, {"add", "-r", "Move house"});  // 3
  Prepare(sb, {"add", "-p", "3", "Pack"});   // 4
  Prepare(sb, {"alias", "3", "house"});
  Prepare(sb, {"add", "-p", "2026-03-15", "Pack"});   // day 5, task 6
  Prepare(sb, {"add", "-p", "2026-03-14", "Other"});  // day 7, task 8
  Prepare(sb, {"link", "2026-03-15", "2"});
  Prepare(sb, {"link", "2026-03-14", "2"});
  Prepare(sb, {"add", "-r", "Pack"});                   // 9
  Prepare(sb, {"add", "-p", "2", "pack the charger"});  // 10
  Prepare(sb, {"link", "4", "10"});                     // under both Packs
}

TEST(Find, EachHitSaysWhereItSits) {
  Sandbox sb;
  Packs(sb);
  const std::vector<Case> cases = {
      // By name, equal names by number; the tasks above a hit by name, then
      // its days by date; a top-level task alone.
      {{"find", "pack"},
       "[ ] Pack (2) in Plan trip (1) on 2026-03-14, 2026-03-15\n"
       "[ ] Pack (4) in Move house (3:house)\n"
       "[ ] Pack (6) on 2026-03-15\n"
       "[ ] Pack (9)\n"
       "[ ] pack the charger (10) in Pack (2), Pack (4)\n",
       0},
      // Days and their tasks are found alike.
      {{"find", "2026-03-14"}, "[ ] 2026-03-14 (7)\n", 0},
      {{"find", "other"}, "[ ] Other (8) on 2026-03-14\n", 0},
  };
  ExpectCases(sb, cases);
}

std::string Cyan(const std::string& s) { return "\x1b[36m" + s + "\x1b[0m"; }
std::string Yellow(const std::string& s) { return "\x1b[33m" + s + "\x1b[0m"; }
std::string Bold(const std::string& s) { return "\x1b[1m" + s + "\x1b[0m"; }

TEST(Find, OnATerminalKeepsTheLineOfLsAndColoursEachParentAsItsOwnLine) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Trip\x1b[31m"});     // 1, a name a terminal would obey
  Prepare(sb, {"add", "-p", "1", "Pack"});        // 2
  Prepare(sb, {"add", "-p", "2026-03-14", "x"});  // day 3, task 4
  Prepare(sb, {"link", "2026-03-14", "2"});
  Prepare(sb, {"link", "today", "2"});                   // day 5
  Prepare(sb, {"add", "-p", "2", "Pack\x1b[2J socks"});  // 6

  const RunResult ls = sb.Run({"ls", "1"}, OnTerminal());
  ASSERT_EQ(ls.status, 0);
  ExpectRun(sb.Run({"find", "pack"}, OnTerminal()),
            // The line of ls, then the parent task in cyan (it is not under
            // today), the past day in cyan and today in yellow.
            ls.out.substr(0, ls.out.size() - 1) + " in Trip\\x1b[31m " + Cyan("(1)") + " on " +
                Cyan("2026-03-14") + ", " + Yellow(Today()) + "\n" +
                // A task under a task of today is yellow, and so is its
                // parent's label.
                Yellow("[ ]") + " Pack\\x1b[2J socks " + Yellow("(6)") + " in Pack " +
                Yellow("(2)") + "\n",
            "", 0);
  ExpectRun(sb.Run({"find", "trip"}, OnTerminal()),
            Cyan("[ ]") + " " + Bold("Trip\\x1b[31m") + " " + Cyan("(1)") + "\n", "", 0);
}

TEST(Find, OpenLeavesOutCompletedTasks) {
  Sandbox sb;
  Packs(sb);
  Prepare(sb, {"add", "-p", "2", "socks"});  // 11
  Prepare(sb, {"add", "-p", "4", "boxes"});  // 12
  Prepare(sb, {"check", "6", "10"});         // 10 done: 2 and 4 are in progress
  Prepare(sb, {"check", "9"});
  const std::string open =
      "[~] Pack (2) in Plan trip (1) on 2026-03-14, 2026-03-15\n"
      "[~] Pack (4) in Move house (3:house)\n";
  const std::vector<Case> cases = {
      {{"find", "pack"},
       open + "[x] Pack (6) on 2026-03-15\n[x] Pack (9)\n"
              "[x] pack the charger (10) in Pack (2), Pack (4)\n",
       0},
      {{"find", "-o", "pack"}, open, 0},
      {{"find", "--open", "pack"}, open, 0},
      // Every match completed: nothing found.
      {{"find", "-o", "charger"}, "", 1},
      {{"find", "-o", "nothing"}, "", 1},
  };
  ExpectCases(sb, cases);
}

TEST(Find, IgnoresAccentsAndCase) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Café"});               // 1, é as one character
  Prepare(sb, {"add", "-r", "CAFE\xCC\x81 noir"});  // 2, é as e and a combining accent
  Prepare(sb, {"add", "-r", "Überprüfen"});         // 3
  Prepare(sb, {"add", "-r", "Hauptstraße"});        // 4
  Prepare(sb, {"add", "-r", "Αθήνα"});              // 5
  Prepare(sb, {"add", "-r", "ﬁle taxes"});          // 6, the ligature fi
  Prepare(sb, {"add", "-r", "Øresund"});            // 7
  const std::string cafes = "[ ] CAFE\xCC\x81 noir (2)\n[ ] Café (1)\n";
  const std::vector<Case> cases = {
      {{"find", "cafe"}, cafes, 0},
      {{"find", "CAFÉ"}, cafes, 0},
      {{"find", "cafe\xCC\x81"}, cafes, 0},
      {{"find", "uberpru"}, "[ ] Überprüfen (3)\n", 0},
      {{"find", "STRASSE"}, "[ ] Hauptstraße (4)\n", 0},
      {{"find", "ΑΘΗΝΑ"}, "[ ] Αθήνα (5)\n", 0},
      {{"find", "FILE"}, "[ ] ﬁle taxes (6)\n", 0},
      // Ø is a letter of its own, not O with an accent.
      {{"find", "oresund"}, "", 1},
      {{"find", "øresund"}, "[ ] Øresund (7)\n", 0},
  };
  ExpectCases(sb, cases);
}

TEST(Find, MatchesWholeCharacters) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Café"});    // 1: C3 A9
  Prepare(sb, {"add", "-r", "søster"});  // 2: C3 B8
  Prepare(sb, {"add", "-r", "x"});       // 3, then a name with bytes that are not UTF-8
  sb.Sql("UPDATE nodes SET node_name = CAST(X'6D6978C3206279746573' AS TEXT) WHERE node_id = 3");
  const std::vector<Case> cases = {
      // A lone lead byte, or continuation byte, never matches a part of a
      // character...
      {{"find", "\xC3"}, "[ ] mix\xC3 bytes (3)\n", 0},
      {{"find", "s\xC3"}, "", 1},
      {{"find", "\xB8"}, "", 1},
      {{"find", "\xA9"}, "", 1},
      // ...but matches the same byte standing alone, as names show it.
      {{"find", "MIX\xC3 "}, "[ ] mix\xC3 bytes (3)\n", 0},
      {{"find", "\xC3\xB8"}, "[ ] søster (2)\n", 0},
  };
  ExpectCases(sb, cases);
}

TEST(Find, RefusesWordsWithNothingToLookFor) {
  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  const Refusal refusals[] = {
      {{"find", ""}, "Couldn't find: empty word\n"},
      {{"find", "milk", ""}, "Couldn't find: empty word\n"},
      {{"find", "-o", "-j", ""}, "Couldn't find: empty word\n"},
      {{"find", "\xCC\x81"}, "Couldn't find: the words hold only accents, which find ignores\n"},
  };
  Sandbox sb;
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    ExpectRun(sb.Run(r.args), "", r.err, 2);
  }
  // Refused before the file is opened: nothing was created.
  EXPECT_FALSE(std::filesystem::exists(sb.dir() + "/arbo"));
  // A blank is something to look for.
  Prepare(sb, {"add", "-r", "two words"});
  ExpectRun(sb.Run({"find", " "}), "[ ] two words (1)\n", "", 0);
}

TEST(Find, JsonIsOneDocumentWithEachHitsParents) {
  Sandbox sb;
  Packs(sb);
  Prepare(sb, {"add", "-p", "2", "socks"});  // 11
  Prepare(sb, {"add", "-p", "4", "boxes"});  // 12
  Prepare(sb, {"check", "10"});
  sb.Sql("UPDATE nodes SET node_created = 1765777315 + node_id");
  sb.Sql("UPDATE nodes SET node_completed = 1765780000 WHERE node_id = 10");
  sb.Sql("UPDATE nodes SET node_name = CAST(X'5061636B20FF' AS TEXT) WHERE node_id = 9");
  const std::string json =
      "{\"nodes\":[\n"
      "{\"id\":2,\"name\":\"Pack\",\"alias\":null,\"created\":\"2025-12-15T05:41:57Z\","
      "\"completed\":null,\"status\":\"in progress\",\"parents\":["
      "{\"id\":1,\"name\":\"Plan trip\",\"alias\":null,\"day\":false},"
      "{\"id\":7,\"name\":\"2026-03-14\",\"alias\":null,\"day\":true},"
      "{\"id\":5,\"name\":\"2026-03-15\",\"alias\":null,\"day\":true}]},\n"
      "{\"id\":4,\"name\":\"Pack\",\"alias\":null,\"created\":\"2025-12-15T05:41:59Z\","
      "\"completed\":null,\"status\":\"in progress\",\"parents\":["
      "{\"id\":3,\"name\":\"Move house\",\"alias\":\"house\",\"day\":false}]},\n"
      "{\"id\":6,\"name\":\"Pack\",\"alias\":null,\"created\":\"2025-12-15T05:42:01Z\","
      "\"completed\":null,\"status\":\"inactive\",\"parents\":["
      "{\"id\":5,\"name\":\"2026-03-15\",\"alias\":null,\"day\":true}]},\n"
      "{\"id\":9,\"name\":\"Pack \xEF\xBF\xBD\",\"name_bytes\":\"5061636b20ff\",\"alias\":null,"
      "\"created\":\"2025-12-15T05:42:04Z\",\"completed\":null,\"status\":\"inactive\","
      "\"parents\":[]},\n"
      "{\"id\":10,\"name\":\"pack the charger\",\"alias\":null,"
      "\"created\":\"2025-12-15T05:42:05Z\",\"completed\":\"2025-12-15T06:26:40Z\","
      "\"status\":\"completed\",\"parents\":["
      "{\"id\":2,\"name\":\"Pack\",\"alias\":null,\"day\":false},"
      "{\"id\":4,\"name\":\"Pack\",\"alias\":null,\"day\":false}]}\n"
      "]}\n";
  ExpectRun(sb.Run({"find", "-j", "PACK"}), json, "", 0);
  EXPECT_EQ(nlohmann::json::parse(json).at("nodes").size(), 5u);  // valid JSON
  // --open leaves the completed one out; nothing found is an empty document
  // and status 1, as without -j.
  const RunResult open = sb.Run({"find", "--json", "--open", "charger"});
  ExpectRun(open, "{\"nodes\":[]}\n", "", 1);
  // On a terminal every character beyond ASCII is a \u escape.
  ExpectRun(sb.Run({"find", "-j", "\xFF"}, OnTerminal()),
            "{\"nodes\":[\n{\"id\":9,\"name\":\"Pack \\ufffd\",\"name_bytes\":\"5061636b20ff\","
            "\"alias\":null,\"created\":\"2025-12-15T05:42:04Z\",\"completed\":null,"
            "\"status\":\"inactive\",\"parents\":[]}\n]}\n",
            "", 0);
}

}  // namespace
}  // namespace e2e
