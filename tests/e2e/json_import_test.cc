// End-to-end tests of import reading export -j documents: a whole file comes
// back exactly into an empty file, beside stored tasks it comes in with new
// identifiers, and a bad document stores nothing. Also the outline of a day,
// which import -p puts back on a day.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// The text comes in by value and is moved on, so a test can hand over a temporary or keep its own
// string for a later comparison.
RunOptions Input(std::string text) {
  RunOptions o;
  o.stdin_text = std::move(text);
  return o;
}

// Both tables, every byte of every value.
std::string Dump(const Sandbox& sb) {
  // hex() keeps a line feed or a bar inside a name from looking like the end of a row or column,
  // and quote() tells a NULL alias or completion time from a text. The fixed order lets two dumps
  // be compared as plain strings. With both tables empty the result is just "--\n".
  return sb.Sql(
             "SELECT node_id, hex(node_name), quote(node_alias), node_created, "
             "quote(node_completed) FROM nodes ORDER BY node_id") +
         "--\n" + sb.Sql("SELECT link_id, origin_id, dest_id FROM links ORDER BY link_id");
}

// A trip with two tasks, one of them also planned for today and checked, a
// task of its own today, an alias, and a link identifier left unused.
void Plan(const Sandbox& sb) {
  // The commands must keep this order, because the later ones and the tests rely on the
  // identifiers it gives. Four links remain at the end: 1 to 2, 1 to 3, day 4 to 5 and day 4 to 3.
  Prepare(sb, {"add", "-r", "Plan trip"});  // 1
  Prepare(sb, {"alias", "1", "trip"});
  Prepare(sb, {"add", "-p", "1", "Pack"});  // 2
  Prepare(sb, {"add", "-p", "1", "Book"});  // 3
  Prepare(sb, {"add", "Buy milk"});         // day 4, task 5
  Prepare(sb, {"link", "today", "2"});
  Prepare(sb, {"unlink", "today", "2"});
  Prepare(sb, {"link", "today", "3"});
  Prepare(sb, {"check", "3"});
  // Set by SQL to put raw bytes in the name. FF never occurs in valid UTF-8, so a JSON text cannot
  // carry it as it is, and 0A and 09 (line feed and tab) must be escaped there. The cast changes
  // the type from blob to text and leaves the bytes alone.
  sb.Sql("UPDATE nodes SET node_name = CAST(X'4E6F7420FF0A09' AS TEXT) WHERE node_id = 2");
}

TEST(JsonImport, AWholeFileComesBackExactlyIntoAnEmptyFile) {
  Sandbox from, to;
  Plan(from);
  const RunResult doc = from.Run({"export", "-j"});
  ASSERT_EQ(doc.status, 0) << doc.err;
  EXPECT_EQ(doc.out.substr(0, doc.out.find('\n')),
            "{\"format\":\"arbo\",\"version\":1,\"nodes\":[");
  // A date node has its date as its name; the "day" field checked next is what marks it as a day
  // in the document.
  EXPECT_NE(doc.out.find("\"name\":\"" + Today() + "\",\"alias\":null,\"created\":"),
            std::string::npos);
  EXPECT_NE(doc.out.find(",\"day\":true}"), std::string::npos);

  ExpectRun(to.Run({"import"}, Input(doc.out)), "Imported 5 nodes and 4 links\n", "", 0);
  // The dump includes node and link identifiers, so an import that numbered the rows afresh would
  // fail here even with the same names and links.
  EXPECT_EQ(Dump(to), Dump(from));
  EXPECT_EQ(to.Run({"export", "-j"}).out, doc.out);
}

// The target already holds 1 to 3, so the document's nodes 1, 2, 3 and 5 become 4, 5, 6 and 7,
// while its day 4 becomes the stored day 2. Links have to follow the same mapping: 1 to 2 turns
// into 4 to 5, and day 4 to 5 turns into 2 to 7.
TEST(JsonImport, BesideStoredTasksNodesGetNewIdentifiersAndDaysMerge) {
  Sandbox from, to;
  Plan(from);
  const std::string doc = from.Run({"export", "-j"}).out;
  Prepare(to, {"add", "-r", "Mine"});  // 1, alias trip taken
  Prepare(to, {"alias", "1", "trip"});
  Prepare(to, {"add", "Water plants"});  // day 2, task 3
  Prepare(to, {"check", "3"});

  // The merged day is left out of the node count (4 of 5), but its two links are counted. A taken
  // alias is a warning on the error output, not a failure: the status stays 0.
  ExpectRun(to.Run({"import"}, Input(doc)),
            "Imported 4 nodes and 4 links (1 day merged with the one stored)\n",
            "Alias trip is in use: node 4 is stored without it\n", 0);
  // Node 5 is left out because the line feed in its name would split the row; its bytes are
  // compared as hex below.
  EXPECT_EQ(to.Sql("SELECT node_id, node_name, quote(node_alias) FROM nodes WHERE node_id > 3 "
                   "AND node_id != 5 ORDER BY node_id"),
            "4|Plan trip|NULL\n6|Book|NULL\n7|Buy milk|NULL\n");
  EXPECT_EQ(to.Sql("SELECT hex(node_name) FROM nodes WHERE node_id = 5"), "4E6F7420FF0A09\n");
  // The day holds its own task and the document's two; it is open again.
  EXPECT_EQ(to.Sql("SELECT dest_id FROM links WHERE origin_id = 2 ORDER BY dest_id"), "3\n6\n7\n");
  // Checking Water plants had completed the day as well, and the document brings in Buy milk,
  // which is still open.
  EXPECT_EQ(to.Sql("SELECT quote(node_completed) FROM nodes WHERE node_id = 2"), "NULL\n");
  EXPECT_EQ(to.Sql("SELECT origin_id, dest_id FROM links WHERE origin_id > 3 ORDER BY 1, 2"),
            "4|5\n4|6\n");
}

TEST(JsonImport, UndoTakesARestoreAndAMergeBack) {
  Sandbox from, to;
  Plan(from);
  const std::string doc = from.Run({"export", "-j"}).out;
  ExpectRun(to.Run({"import"}, Input(doc)), "Imported 5 nodes and 4 links\n", "", 0);
  ASSERT_EQ(to.Run({"undo"}).status, 0);
  // The undo must empty both tables again: the commands below count on the new day being node 1
  // and its task node 2.
  EXPECT_EQ(Dump(to), "--\n");
  // Beside stored tasks, a completed day among them, which the import opens.
  Prepare(to, {"add", "Water plants"});
  Prepare(to, {"check", "2"});
  const std::string before = Dump(to);
  ASSERT_EQ(to.Run({"import"}, Input(doc)).status, 0);
  ASSERT_EQ(to.Run({"undo"}).status, 0);
  // The dump holds completion times, so the undo has to bring back the day's earlier time, not
  // merely mark it completed again.
  EXPECT_EQ(Dump(to), before);
}

// Enough rows for statements of many rows each, with the odd ones over,
// and (10,000) for a record of many pieces in the history.
TEST(JsonImport, ManyRowsComeInWithTheirIdentifiersAndGoWithUndo) {
  auto n = [](int64_t i) { return std::to_string(i); };
  // Neither count is a multiple of 7, so the division for the expected aliases rounds down: 28 for
  // 200 and 1428 for 10,000.
  for (const int64_t count : {200, 10000}) {
    SCOPED_TRACE(count);
    std::string doc = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n";
    for (int64_t i = 1; i <= count; ++i) {
      // Node i gets the identifier 2i, which leaves gaps that a restore must keep. Each seventh
      // node has an alias and each second one is completed, so rows with and without these values
      // are mixed.
      doc += "{\"id\":" + n(i * 2) + ",\"name\":\"t" + n(i) +
             "\",\"alias\":" + (i % 7 == 0 ? "\"a" + n(i) + "\"" : std::string("null")) +
             ",\"created\":\"2026-12-15T05:41:55Z\",\"completed\":" +
             (i % 2 == 0 ? "\"2026-12-16T05:41:55Z\"" : "null") + "}" + (i < count ? "," : "") +
             "\n";
    }
    doc += "],\n\"links\":[\n";
    // Node 2, the first one, is the origin of all the links, so there is one link fewer than
    // nodes. Link identifiers are multiples of 3, starting at 6.
    for (int64_t i = 2; i <= count; ++i) {
      doc += "{\"id\":" + n(i * 3) + ",\"origin\":2,\"destination\":" + n(i * 2) + "}" +
             (i < count ? "," : "") + "\n";
    }
    doc += "]}\n";
    const std::string summary =
        "SELECT count(*), sum(node_id), count(node_alias), count(node_completed) FROM nodes";
    const std::string links =
        "SELECT count(*), sum(link_id), min(origin_id), sum(dest_id) FROM links";
    // Twice the sum of 1 to count: for 200 it is 200 * 201 = 40,200.
    const int64_t sum = count * (count + 1);  // of the node identifiers, 2 to 2 count

    Sandbox sb;
    ExpectRun(sb.Run({"import"}, Input(doc)),
              "Imported " + n(count) + " nodes and " + n(count - 1) + " links\n", "", 0);
    EXPECT_EQ(sb.Sql(summary),
              n(count) + "|" + n(sum) + "|" + n(count / 7) + "|" + n(count / 2) + "\n");
    // The link identifiers are 3 times the numbers 2 to count, hence half of sum, less 1, times 3:
    // for 200, 3 * (20,100 - 1) = 60,297. The destinations are all nodes but node 2, hence sum - 2
    // = 40,198.
    EXPECT_EQ(sb.Sql(links), n(count - 1) + "|" + n(3 * (sum / 2 - 1)) + "|2|" + n(sum - 2) + "\n");
    // Identifier 28 is i = 14, a multiple of 7, so it has an alias too.
    EXPECT_EQ(sb.Sql("SELECT node_name, node_alias FROM nodes WHERE node_id = 28"), "t14|a14\n");
    ASSERT_EQ(sb.Run({"undo"}).status, 0);
    EXPECT_EQ(Dump(sb), "--\n");

    // Beside a stored task: the next identifiers, in the document's order.
    Prepare(sb, {"add", "-r", "Mine"});  // 1
    ASSERT_EQ(sb.Run({"import"}, Input(doc)).status, 0);
    // Here the gaps close: the document's node 2i is stored as i + 1, so t14 moves from 28 to 15.
    // Links are numbered from 1, since the stored root has none.
    EXPECT_EQ(sb.Sql("SELECT min(node_id), max(node_id) FROM nodes WHERE node_id > 1"),
              "2|" + n(count + 1) + "\n");
    EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes WHERE node_id = 15"), "t14\n");
    EXPECT_EQ(sb.Sql("SELECT count(*), min(link_id), max(link_id) FROM links WHERE origin_id = 2"),
              n(count - 1) + "|1|" + n(count - 1) + "\n");
    ASSERT_EQ(sb.Run({"undo"}).status, 0);
    EXPECT_EQ(sb.Sql("SELECT node_id, node_name FROM nodes"), "1|Mine\n");
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM links"), "0\n");
  }
}

TEST(JsonImport, UnderANodeTheTopLevelTasksGoThereAndRefusedLinksAreNamed) {
  Sandbox sb;
  Prepare(sb, {"add", "-r", "Goal"});       // 1
  Prepare(sb, {"add", "-p", "1", "Step"});  // 2
  Prepare(sb, {"link", "today", "1"});      // day 3
  // Task 7 with its child 9, which is planned for today too: under Step,
  // Task would bring a second path from today's date node to 9.
  auto node = [](int id, const std::string& name, const std::string& more = "") {
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name +
           "\",\"alias\":null,\"created\":\"2026-12-15T05:41:55Z\",\"completed\":null" + more + "}";
  };
  // Task, Sub and the day come in this order, so Task becomes 4, Sub becomes 5 and the day merges
  // with 3. The links carry no "id", which import accepts.
  const std::string doc = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n" + node(7, "Task") +
                          ",\n" + node(9, "Sub") + ",\n" + node(8, Today(), ",\"day\":true") +
                          "\n],\n\"links\":[\n{\"origin\":7,\"destination\":9},\n"
                          "{\"origin\":8,\"destination\":9}\n]}\n";
  // Sub has a predecessor in the document, so Task alone is to go under node 2. That link is
  // refused because day 3 reaches 5 directly and would reach it again through 1, 2 and 4. The rest
  // is stored, Task without a predecessor, and the status is still 0.
  ExpectRun(sb.Run({"import", "-p", "2"}, Input(doc)),
            "Imported 2 nodes and 2 links (1 day merged with the one stored)\n",
            "Couldn't create link (2) -> (4): diamonds are not allowed\n", 0);
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links WHERE dest_id > 3 ORDER BY 1, 2"),
            "3|5\n4|5\n");
}

TEST(JsonImport, TodayTypedOutAsThePredecessorIsNoRestore) {
  Sandbox sb;
  const std::string doc =
      "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n{\"id\":5,\"name\":\"Task\",\"alias\":"
      "null,\"created\":\"2026-12-15T05:41:55Z\",\"completed\":null}\n],\n\"links\":[\n]}\n";
  // The file is empty, yet with a predecessor the task does not keep its identifier 5: it becomes
  // 1, and today's date node, made for it, becomes 2. The link to the day is counted, the date
  // node is not.
  ExpectRun(sb.Run({"import", "-p", Today()}, Input(doc)), "Imported 1 nodes and 1 links\n", "", 0);
  EXPECT_EQ(sb.Sql("SELECT origin_id, dest_id FROM links"), "2|1\n");
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes WHERE node_id = 2"), Today() + "\n");
}

TEST(JsonImport, ABadDocumentIsRefusedWithItsLineAndStoresNothing) {
  const std::string head = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n";
  auto node = [](int id, const std::string& name, const std::string& more = "") {
    // The name goes in unescaped, so a case can pass a JSON escape or a raw invalid byte through
    // it.
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name +
           "\",\"alias\":null,\"created\":\"2026-12-15T05:41:55Z\",\"completed\":null" + more + "}";
  };
  const std::string a = node(1, "A"), b = node(2, "B"), c = node(3, "C");
  auto links = [](const std::string& l) { return "],\n\"links\":[\n" + l + "\n]}\n"; };
  const std::string ab = "{\"origin\":1,\"destination\":2}";
  struct Case {
    std::string doc;
    std::string err;
  };
  // The two long names meet different limits: 101 characters are refused as a node name, with the
  // node named, while 5000 are refused as a text, with the line alone. In the diamond case, 3 to 2
  // would give node 1 a second path to node 2.
  const std::vector<Case> cases = {
      {head + a + ",\n" + b, "line 3: the document breaks off"},
      {head + a + "\n" + links(ab), "line 5: link 1 -> 2: node 2 is not in the document"},
      {head + a + ",\n" + node(1, "A2") + links(""), "line 3: node 1: identifier given twice"},
      {head + "{\"name\":\"A\",\"created\":\"2026-12-15T05:41:55Z\"}" + links(""),
       "line 2: node without \"id\""},
      {head + a + ",\n" + b + links(ab + ",\n{\"origin\":2,\"destination\":1}"),
       "line 6: link 2 -> 1: cycles are not allowed"},
      {head + a + ",\n" + b + ",\n" + c + "\n" +
           links(ab + ",\n{\"origin\":1,\"destination\":3},\n{\"origin\":3,\"destination\":2}"),
       "line 9: link 3 -> 2: diamonds are not allowed"},
      {head + node(1, "2027-01-04") + links(""), "line 2: node 1: name is reserved"},
      {head + node(1, std::string(101, 'x')) + links(""),
       "line 2: node 1: invalid node name (name too long)"},
      {head + node(1, std::string(5000, 'x')) + links(""), "line 2: text too long"},
      {head + node(1, "A", ",\"day\":true") + links(""),
       "line 2: node 1: invalid date node name: A"},
      {head + node(1, "\\ufffd", ",\"name_bytes\":\"4g\"") + links(""),
       "line 2: node 1: \"name_bytes\" is not hex"},
      {head + node(1, "A", ",\"name_bytes\":\"ff\"") + links(""),
       "line 2: node 1: \"name_bytes\" does not hold the bytes of \"name\""},
      {head + node(1, "A", ",\"colour\":\"red\"") + links(""),
       "line 2: unknown field \"colour\" in a node"},
      {head + a + links("{\"origin\":1,\"destination\":1}"),
       "line 4: link 1 -> 1: cycles are not allowed"},
      {head + a + links("") + "[]", "line 6: more after the end of the document"},
      {"{\"format\":\"arbo\",\"version\":2,\"nodes\":[]}",
       "line 1: version 2 is not known to this arbo"},
      {head + node(1, "A\xff") + links(""), "line 2: invalid UTF-8 in a text"},
  };
  // Each case has a file of its own with one task in it, so this covers refusal beside stored
  // tasks; the next test covers an empty file.
  for (const Case& c : cases) {
    Sandbox sb;
    Prepare(sb, {"add", "-r", "Kept"});
    ExpectRun(sb.Run({"import"}, Input(c.doc)), "", "Import error: " + c.err + "\n", 1);
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "1\n") << c.doc;
  }
}

TEST(JsonImport, ALateFaultInALargeDocumentLeavesAnEmptyFileEmpty) {
  // An empty file takes the nodes as they are read: those before the fault
  // were stored, and are taken back.
  std::string doc = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n";
  for (int i = 1; i <= 3000; ++i) {
    doc += "{\"id\":" + std::to_string(i) + ",\"name\":\"t" + std::to_string(i) +
           "\",\"alias\":null,\"created\":\"2026-12-15T05:41:55Z\",\"completed\":null},\n";
  }
  doc +=
      "{\"id\":3001,\"name\":\"\",\"alias\":null,\"created\":\"2026-12-15T05:41:55Z\","
      "\"completed\":null}\n],\n\"links\":[]}\n";
  Sandbox sb;
  ExpectRun(sb.Run({"import"}, Input(doc)), "",
            "Import error: line 3002: node 3001: invalid node name (empty name)\n", 1);
  EXPECT_EQ(Dump(sb), "--\n");
}

TEST(JsonImport, InputThatStopsAMomentLocksNoOneOut) {
  // The first part of a restore, then nothing until another command has
  // written: the nodes stored so far are committed before the import waits.
  auto nodes = [](int from, int to) {
    // Each node written here ends with a comma, so the document's last node, 4000, is added by
    // hand without one. The numbers 1 to 1500, 1501 to 1999 and that one make 2000.
    std::string out;
    for (int i = from; i <= to; ++i) {
      out += "{\"id\":" + std::to_string(2 * i) + ",\"name\":\"t" + std::to_string(i) +
             "\",\"alias\":null,\"created\":\"2026-12-15T05:41:55Z\",\"completed\":null},\n";
    }
    return out;
  };
  const std::string first = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n" + nodes(1, 1500);
  const std::string rest = nodes(1501, 1999) +
                           "{\"id\":4000,\"name\":\"t2000\",\"alias\":null,\"created\":"
                           "\"2026-12-15T05:41:55Z\",\"completed\":null}\n],\n\"links\":[]}\n";
  int fds[2];
  // Close-on-exec keeps the write end out of the programs started here. An import holding its own
  // copy of it would never see the end of its input.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  Sandbox sb;
  RunResult other;
  // The writing needs its own thread, since the import below returns only at the end of its input.
  // The first part is over 100 KB, more than a Linux pipe holds by default (64 KiB), so the write
  // returns only once the import has read a good part of it.
  std::thread writer([&] {
    (void)!write(fds[1], first.data(), first.size());
    // Leaves the import time to store what it has read and to wait for more before the other
    // command writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // An odd identifier: none of the document's.
    other = sb.Run({"add", "-r", "Meanwhile"});
    (void)!write(fds[1], rest.data(), rest.size());
    close(fds[1]);
  });
  RunOptions o;
  o.stdin_fd = fds[0];
  const RunResult imported = sb.Run({"import"}, o);
  // The join comes before other is read, as the thread sets it, and before the read end is closed,
  // as a write to a pipe without a reader would raise SIGPIPE.
  writer.join();
  close(fds[0]);
  ExpectRun(imported, "Imported 2000 nodes and 0 links\n", "", 0);
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "2001\n");
}

TEST(JsonImport, AnOutlineThatLooksLikeNoDocumentIsReadAsBefore) {
  Sandbox sb;
  // A brace at the start is not enough to make a document: both lines are taken as names, and the
  // tab puts the second under the first.
  ExpectRun(sb.Run({"import", "-r"}, Input("{\"node\":1}\n\t[x]\n")),
            "[ ] {\"node\":1} (1)\n └──[ ] [x] (2)\nImported 1 trees (2 nodes)\n", "", 0);
}

TEST(ExportDay, ADayIsWrittenAsItsTasksWhichImportPutsBack) {
  Sandbox sb;
  Prepare(sb, {"add", "Water plants"});        // day 1, task 2
  Prepare(sb, {"add", "-p", "2", "Kitchen"});  // 3
  Prepare(sb, {"add", "Call mum"});            // 4
  const RunResult day = sb.Run({"export", "today"});
  ExpectRun(day, "Call mum\nWater plants\n\tKitchen\n", "", 0);
  // Tomorrow's date node takes identifier 5, so the tasks start at 6. It is not part of the
  // summary, which counts the outline's own three lines.
  ExpectRun(sb.Run({"import", "-p", "tomorrow"}, Input(day.out)),
            "[ ] Call mum (6)\n[ ] Water plants (7)\n └──[ ] Kitchen (8)\n"
            "Imported 2 trees (3 nodes)\n",
            "", 0);
  // Call mum had the higher identifier today (4 against 2) and has the lower one tomorrow (6
  // against 7), yet comes first both times, so the order of the export does not hang on
  // identifiers.
  EXPECT_EQ(sb.Run({"export", "tomorrow"}).out, day.out);
  // A day without a date node has nothing to export.
  ExpectRun(sb.Run({"export", "2030-01-01"}), "", "Day 2030-01-01 does not exist\n", 1);
  ExpectRun(sb.Run({"export", "-j", "2030-01-01"}), "", "Day 2030-01-01 does not exist\n", 1);
}

}  // namespace
}  // namespace e2e
