// End-to-end tests of move, export and of the day words (find has its own).
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// The local date days_from_today days away, counted on the calendar.
std::string LocalDate(int days_from_today) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The day may leave the month here, as 31 January plus 1 gives day 32; mktime turns that into 1
  // February, and day 0 into the last day of the month before.
  tm.tm_mday += days_from_today;
  tm.tm_hour = 12;  // away from any change of daylight saving time
  // The flag from localtime_r holds for today only; -1 makes mktime work it out for the shifted
  // date.
  tm.tm_isdst = -1;
  // Called for its effect on tm, whose fields it brings into range for strftime; the returned time
  // is not needed.
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// ---- day words ----

TEST(DayWords, StandForTheirDatesUnlessAnAliasHasTheWord) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Someday"});  // 1
  Prepare(sb, {"alias", "1", "tomorrow"});
  // The alias wins: the task goes under node 1 and no date node is made, which is why the next
  // command gets 3 for yesterday and 4 for its task.
  ExpectRun(sb.Run({"add", "-p", "tomorrow", "call", "the", "bank"}), "(1) -> (2)\n", "", 0);
  ExpectRun(sb.Run({"add", "-p", "yesterday", "pay", "rent"}), "(3) -> (4)\n", "", 0);
  ExpectRun(sb.Run({"tree", "yesterday"}), "[ ] " + LocalDate(-1) + " (3)\n └──[ ] pay rent (4)\n",
            "", 0);
  // Linking from a day that has no node yet creates it, as node 5, without reporting it.
  ExpectRun(sb.Run({"link", "today", "2"}), "", "", 0);
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes WHERE node_id IN (3, 5)"),
            "3|" + LocalDate(-1) + "\n5|" + LocalDate(0) + "\n");
  ExpectRun(sb.Run({"unalias", "1"}), "", "", 0);
  // With the alias gone the word means the date again. That day has no node, so tree shows it with
  // identifier 0.
  ExpectRun(sb.Run({"tree", "tomorrow"}), "[ ] " + LocalDate(1) + " (0)\n", "", 0);
}

// ---- move ----

TEST(Move, MovesEachTargetAndReportsThoseThatCannotMove) {
  Sandbox sb;
  Prepare(sb, {"add", "-p", "2026-03-14", "task"});  // day 1, task 2
  Prepare(sb, {"add", "-r", "Project"});             // 3
  // The task now has two parents, a day and a project, so the moves below can show that only the
  // parent of the matching kind is replaced.
  Prepare(sb, {"link", "3", "2"});
  Prepare(sb, {"add", "-p", "3", "Area"});  // 4

  // Between days: the emptied day goes, the project stays.
  ExpectRun(sb.Run({"move", "2026-03-15", "2"}), "", "", 0);
  // Between parents; a target that cannot move does not stop the others.
  ExpectRun(sb.Run({"move", "4", "nobody", "2", "3"}), "",
            "Couldn't move nobody: link target does not exist\n"
            "Couldn't move 3: cycles are not allowed\n",
            1);
  // Node 1, the emptied day, is gone, and 5 is the day made by the first move.
  EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes ORDER BY node_id"),
            "2|task\n3|Project\n4|Area\n5|2026-03-15\n");
  // The first move turned 1|2 into 5|2, the second turned 3|2 into 4|2. Node 3 stayed where it
  // was, since it is the parent of 4.
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY origin_id, dest_id"),
            "3|4\n4|2\n5|2\n");
}

// A move to a new day stores what unlink from each old day and then link
// store: an emptied day goes before the new day is made, which then gets
// the number that link gives it.
TEST(Move, ToANewDayNumbersAsUnlinkThenLink) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> setup;
    std::vector<std::vector<std::string>> unlinkThenLink;
  };
  const Case cases[] = {
      {"the emptied day has the highest number",
       {{"add", "-r", "t"}, {"link", "2026-06-16", "1"}},  // t 1, day 2
       {{"unlink", "2", "1"}, {"link", "2026-06-17", "1"}}},
      {"two emptied days",
       {{"add", "-r", "t"}, {"link", "2026-06-16", "1"}, {"link", "2026-06-15", "1"}},
       {{"unlink", "2", "1"}, {"unlink", "3", "1"}, {"link", "2026-06-17", "1"}}},
      {"a day that keeps a task",
       {{"add", "-r", "t"}, {"add", "-p", "2026-06-16", "u"}, {"link", "2", "1"}},
       {{"unlink", "2", "1"}, {"link", "2026-06-17", "1"}}},
  };
  const std::string rows =
      "SELECT node_id, node_name FROM nodes ORDER BY node_id;"
      "SELECT link_id, origin_id, dest_id FROM links ORDER BY link_id";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox moved, literal;
    for (const auto& args : c.setup) {
      Prepare(moved, args);
      Prepare(literal, args);
    }
    ExpectRun(moved.Run({"move", "2026-06-17", "1"}), "", "", 0);
    for (const auto& args : c.unlinkThenLink) Prepare(literal, args);
    EXPECT_EQ(moved.Sql(rows), literal.Sql(rows));
  }
}

// ---- export ----

// A project with a subtree and an uncarried sibling project, planned in part
// for today.
void Plan(const Sandbox& sb) {
  Prepare(sb, {"add", "-r", "Plan trip"});          // 1
  Prepare(sb, {"add", "-p", "1", "Pack"});          // 2
  Prepare(sb, {"add", "-p", "1", "Book flights"});  // 3
  Prepare(sb, {"add", "-p", "2", "Clothes"});       // 4
  Prepare(sb, {"add", "-p", "2", "item 10"});       // 5
  Prepare(sb, {"add", "-p", "2", "item 9"});        // 6
  Prepare(sb, {"add", "-r", "Garden"});             // 7
  Prepare(sb, {"add", "Buy adapter"});              // today 8, 9
  Prepare(sb, {"link", "8", "4"});
}

const char kTrip[] =
    "Plan trip\n"
    "\tBook flights\n"
    "\tPack\n"
    "\t\tClothes\n"
    "\t\titem 9\n"
    "\t\titem 10\n";

TEST(Export, WritesTheOutlineOfANodeOrOfEveryTopLevelTask) {
  Sandbox sb;
  Plan(sb);
  ExpectRun(sb.Run({"export", "1"}), kTrip, "", 0);
  ExpectRun(sb.Run({"export"}), std::string("Garden\n") + kTrip, "", 0);
  // A day's outline is its tasks, at the top level (import -p DAY reads it).
  ExpectRun(sb.Run({"export", "today"}), "Buy adapter\nClothes\n", "", 0);
  ExpectRun(sb.Run({"export", "99"}), "", "Node does not exist\n", 1);
}

TEST(Export, OutlineImportsBackToTheSameTrees) {
  Sandbox from;
  Plan(from);
  const RunResult exported = from.Run({"export"});
  ASSERT_EQ(exported.status, 0);
  Sandbox to;
  RunOptions in;
  in.stdin_text = exported.out;
  const RunResult imported = to.Run({"import", "-r"}, in);
  ASSERT_EQ(imported.status, 0) << imported.err;
  // Identifiers are not part of an outline, so equal text means equal names, nesting and order.
  ExpectRun(to.Run({"export"}), exported.out, "", 0);
}

TEST(Export, RefusesANameThatAnOutlineCannotCarry) {
  const std::string why =
      ": its name begins with a blank or holds a line break, which indented lines cannot carry; "
      "use -j to export it as JSON\n";
  for (const std::string name : {" Clothes", "\tClothes", "Clo\nthes", "Clothes\r"}) {
    SCOPED_TRACE(name);
    Sandbox sb;
    Plan(sb);
    Prepare(sb, {"rename", "4", name});
    // Node 4 lies deep in the second tree, yet nothing of Garden may be printed: a refused export
    // leaves no partial outline.
    ExpectRun(sb.Run({"export"}), "", "Couldn't export node 4" + why, 1);
    // A tree without the bad name still exports.
    ExpectRun(sb.Run({"export", "3"}), "Book flights\n", "", 0);
    EXPECT_EQ(sb.Run({"export", "-j", "1"}).status, 0);
  }
}

// The rows of both tables as the JSON export writes them: every text as hex,
// so that names of any bytes compare.
struct Rows {
  // Each row is id|name|alias|created|completed, with "-" for null, which hex digits can never
  // spell.
  std::vector<std::string> nodes;
  std::vector<std::string> links;
};

// The digits are upper case to match SQLite's hex(). The unsigned char keeps bytes from 0x80 up
// from giving a negative index.
std::string hexOf(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The tables hold Unix seconds and the JSON holds UTC text; 0 becomes 1970-01-01T00:00:00Z.
std::string utc(long long seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A JSON document parsed back: its text field, from the bytes field when
// the text was not UTF-8.
std::string textOf(const nlohmann::json& object, const std::string& field) {
  if (object.contains(field + "_bytes")) {
    std::string hex = object[field + "_bytes"].get<std::string>();
    // Upper case makes the digits comparable with hexOf, whichever case the export uses.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }
  return hexOf(object[field].get<std::string>());
}

Rows fromJson(const std::string& text) {
  const nlohmann::json doc = nlohmann::json::parse(text);  // throws on invalid UTF-8
  Rows rows;
  for (const auto& n : doc.at("nodes")) {
    rows.nodes.push_back(
        std::to_string(n.at("id").get<long long>()) + "|" + textOf(n, "name") + "|" +
        (n.at("alias").is_null() ? "-" : textOf(n, "alias")) + "|" +
        n.at("created").get<std::string>() + "|" +
        (n.at("completed").is_null() ? "-" : n.at("completed").get<std::string>()));
  }
  for (const auto& l : doc.at("links")) {
    rows.links.push_back(std::to_string(l.at("origin").get<long long>()) + "|" +
                         std::to_string(l.at("destination").get<long long>()));
  }
  return rows;
}

// Expects every line to end in a line feed: "a\nb\n" gives a and b, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The where text is empty or a whole WHERE clause. The links stay empty, for the caller to fill or
// compare apart.
Rows fromTables(const Sandbox& sb, const std::string& where) {
  Rows rows;
  for (const std::string& line :
       lines(sb.Sql("SELECT node_id, hex(node_name), "
                    "CASE WHEN node_alias IS NULL THEN '-' ELSE hex(node_alias) END, "
                    "node_created, coalesce(node_completed, '-') FROM nodes " +
                    where + " ORDER BY node_id"))) {
    // id|name|alias|created|completed, the times as Unix seconds.
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      f.push_back(line.substr(start, bar - start));
    }
    // The loop stops at the last bar, so the field after it is added here. Names and aliases come
    // as hex, so no bar of theirs can split a row.
    f.push_back(line.substr(start));
    rows.nodes.push_back(f[0] + "|" + f[1] + "|" + f[2] + "|" + utc(std::stoll(f[3])) + "|" +
                         (f[4] == "-" ? "-" : utc(std::stoll(f[4]))));
  }
  return rows;
}

TEST(Export, JsonHoldsBothTablesWhateverTheBytesOfTheNames) {
  Sandbox sb;
  Plan(sb);
  Prepare(sb, {"alias", "1", "trip"});
  Prepare(sb, {"check", "4"});
  Prepare(sb, {"rename", "5", " leading blank,\nline break, \"quotes\", \\, \x01 and Ω"});
  // Written by SQL to store bytes that are not UTF-8, such as FF; the cast keeps them as they are
  // but stores them as text. The export must then use the name_bytes field.
  sb.Sql("UPDATE nodes SET node_name = CAST(X'4E6F7420FF5554462D38' AS TEXT) WHERE node_id = 6");
  sb.Sql("UPDATE nodes SET node_alias = CAST(X'C0AF' AS TEXT) WHERE node_id = 7");

  const RunResult all = sb.Run({"export", "-j"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");
  Rows got = fromJson(all.out);
  Rows want = fromTables(sb, "");
  // The vectors compare in order, so this also requires the export to list links by link_id.
  want.links = lines(sb.Sql("SELECT origin_id, dest_id FROM links ORDER BY link_id"));
  EXPECT_EQ(got.nodes, want.nodes);
  EXPECT_EQ(got.links, want.links);

  // A node's tree: the node and everything below it, and the links among
  // them, by identifier.
  const RunResult pack = sb.Run({"export", "--json", "2"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  got = fromJson(pack.out);
  want = fromTables(sb, "WHERE node_id IN (2, 4, 5, 6)");
  EXPECT_EQ(got.nodes, want.nodes);
  // The links 1|2 and 8|4 are left out, because their origins lie outside the tree of node 2.
  EXPECT_EQ(got.links, (std::vector<std::string>{"2|4", "2|5", "2|6"}));
}

TEST(Export, NothingStoredGivesNothingOrAnEmptyDocument) {
  Sandbox sb;
  const std::string empty = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[],\n\"links\":[]}\n";
  ExpectRun(sb.Run({"export"}), "", "", 0);
  ExpectRun(sb.Run({"export", "-j"}), empty, "", 0);
  // A day without tasks has no date node: there is nothing to export.
  const std::string none = "Day " + LocalDate(1) + " does not exist\n";
  ExpectRun(sb.Run({"export", "tomorrow"}), "", none, 1);
  ExpectRun(sb.Run({"export", "-j", "tomorrow"}), "", none, 1);
}

}  // namespace
}  // namespace e2e
