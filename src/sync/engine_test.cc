#include "sync/engine.h"

#include <sqlite3.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "db/intents.h"
#include "db/statement.h"
#include "sync/rejoin.h"
#include "sync/sync_testing.h"

namespace syncing {
namespace {

using testing::Device;
using Folder = std::map<std::string, std::string>;

bool Has(const std::string& state, const std::string& text) {
  return state.find(text) != std::string::npos;
}

// Every device sends, then every device merges, twice: all hold all.
void SyncAll(Folder& folder, std::initializer_list<Device*> devices) {
  for (int round = 0; round < 2; ++round) {
    for (auto* d : devices) d->Sync(folder);
  }
}

// The number on device d of the first task planned for the tests' day (where
// a device's tasks are made, and so where another's arrive), or 0 if none.
int64_t FirstOfToday(Device& device) {
  return device.Do([](db::Database& d) -> int64_t {
    auto day = d.GetNode(db::NodeKey::Key("2027-01-02"));
    if (!day || !*day) return 0;
    auto graph = d.GetGraph((*day)->ID);
    if (!graph || (*graph)->Children().empty()) return 0;
    return (*graph)->Children().front()->ID;
  });
}

TEST(EngineTest, JoiningDevicesKeepTheirTasksApartAndMergeDays) {
  Device a, b;
  a.Add("buy milk");
  b.Add("buy milk");
  b.Add("write letter");
  a.Join();
  b.Join();
  Folder folder;
  SyncAll(folder, {&a, &b});
  const auto state = a.State();
  EXPECT_EQ(state, b.State());
  // Two tasks of one name stay two; the day is one.
  EXPECT_EQ(state.find("|buy milk|"), state.find("|buy milk|"));
  EXPECT_NE(state.find("|buy milk|"), state.rfind("|buy milk|"));
  EXPECT_EQ(state.find("node 2027-01-02|"), state.rfind("node 2027-01-02|"));
  EXPECT_FALSE(Has(state, "local:"));
}

TEST(EngineTest, ADeviceThatNeverJoinsKeepsNoSyncTables) {
  Device a;
  a.Add("buy milk");
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(fmt::format("{}/history.db", a.Dir()).c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(conn, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'sync%'", -1, &stmt,
                     nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  EXPECT_FALSE(a.Open()->Joined());
}

TEST(EngineTest, EditsOfEveryKindReachTheOtherDevice) {
  Device a, b;
  a.Join();
  b.Join();
  const int64_t task = a.Add("task");
  const int64_t sub = a.Add("sub", db::Parent(task));
  Folder folder;
  SyncAll(folder, {&a, &b});
  a.Do([&](db::Database& d) {
    return d.UpdateNode(task, {.name = "project", .alias = std::nullopt});
  });
  a.Do([&](db::Database& d) { return d.UpdateNode(task, {.name = std::nullopt, .alias = "p"}); });
  a.Do([&](db::Database& d) { return d.SetChecked(sub, true); });
  SyncAll(folder, {&a, &b});
  const auto state = b.State();
  EXPECT_EQ(a.State(), state);
  EXPECT_TRUE(Has(state, "|project|p|"));
  // The check, and the parent's completion derived from it.
  EXPECT_FALSE(Has(state, "|-\n"));

  a.Do([&](db::Database& d) { return d.SetChecked(task, false); });
  a.Do([&](db::Database& d) { return d.RemoveNode(sub, false); });
  SyncAll(folder, {&a, &b});
  EXPECT_EQ(a.State(), b.State());
  EXPECT_FALSE(Has(b.State(), "|sub|"));
}

TEST(EngineTest, UndoSendsTheInverse) {
  Device a, b;
  a.Join();
  b.Join();
  const int64_t task = a.Add("task");
  Folder folder;
  SyncAll(folder, {&a, &b});
  a.Do([&](db::Database& d) { return d.SetChecked(task, true); });
  SyncAll(folder, {&a, &b});
  ASSERT_FALSE(Has(b.State(), "|-\n"));
  ASSERT_EQ(a.Undo().outcome, db::UndoResult::Outcome::Undone);
  SyncAll(folder, {&a, &b});
  EXPECT_EQ(a.State(), b.State());
  EXPECT_TRUE(Has(b.State(), "|task||"));
  EXPECT_TRUE(Has(b.State(), "|-\n"));

  ASSERT_EQ(a.Undo().outcome, db::UndoResult::Outcome::Undone);  // the add
  SyncAll(folder, {&a, &b});
  EXPECT_FALSE(Has(b.State(), "|task|"));
  EXPECT_EQ(a.State(), b.State());
}

// An undo that puts back a removed node brings back that node, under its
// global identifier, not a copy of it: two devices that each removed the
// project and took the removal back hold one project, with its step.
TEST(EngineTest, ARemovalTakenBackBringsBackTheSameNode) {
  struct Case {
    bool bToo;         // b removes it too, and takes that back
    bool syncBetween;  // the removals reach the other device before the undos
  };
  for (const Case c :
       {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(fmt::format("b too: {}, sync between: {}", c.bToo, c.syncBetween));
    Device a, b;
    a.Join();
    b.Join();
    const int64_t project = a.Add("project");
    a.Add("step", db::Parent(project));
    Folder folder;
    SyncAll(folder, {&a, &b});
    const std::string before = a.State();
    const int64_t onB = FirstOfToday(b);
    a.Do([&](db::Database& d) { return d.RemoveNode(project, true); });
    if (c.bToo) b.Do([&](db::Database& d) { return d.RemoveNode(onB, true); });
    if (c.syncBetween) SyncAll(folder, {&a, &b});
    ASSERT_EQ(a.Undo().outcome, db::UndoResult::Outcome::Undone);
    if (c.bToo) {
      ASSERT_EQ(b.Undo().outcome, db::UndoResult::Outcome::Undone);
    }
    SyncAll(folder, {&a, &b});
    EXPECT_EQ(a.State(), b.State());
    EXPECT_EQ(b.State(), before);
  }
}

// A device removed a task that another device removed too and took back:
// the merge made it again under a new number, and an undo of the removal
// here is told where the task is (so as not to put it in twice).
TEST(EngineTest, ARemovedTaskMadeAgainByAMergeIsKnownAsBack) {
  Device a, b;
  a.Join();
  b.Join();
  const int64_t task = a.Add("task");
  const int64_t other = a.Add("other");
  Folder folder;
  SyncAll(folder, {&a, &b});
  a.Do([&](db::Database& d) { return d.RemoveNode(task, false); });
  a.Do([&](db::Database& d) { return d.RemoveNode(other, false); });
  const int64_t taskOnB = FirstOfToday(b);
  b.Do([&](db::Database& d) { return d.RemoveNode(taskOnB, false); });
  ASSERT_EQ(b.Undo().outcome, db::UndoResult::Outcome::Undone);
  SyncAll(folder, {&a, &b});

  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open((a.Dir() + "/graph.db").c_str(), &conn), SQLITE_OK);
  {
    db::StatementCache stmts(conn);
    ASSERT_TRUE(stmts.Exec("ATTACH ? AS history", {std::string_view(a.Dir() + "/history.db")}));
    int64_t back = 0, created = 0;
    {
      auto now = stmts.Run("SELECT node_id, node_created FROM nodes WHERE node_name = 'task'");
      ASSERT_TRUE(now && *now->Next());
      back = now->Int64(0);
      created = now->Int64(1);
    }
    ASSERT_NE(back, task);
    auto found = db::RemovedNodeIsBack(stmts, task, created);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::optional<int64_t>(back));
    // Removed and not back; another creation time: another node.
    EXPECT_EQ(*db::RemovedNodeIsBack(stmts, other, created), std::nullopt);
    EXPECT_EQ(*db::RemovedNodeIsBack(stmts, task, created + 1), std::nullopt);
    stmts.Clear();
  }
  sqlite3_close(conn);
}

// The map follows the rows: a removed number that SQLite gives again names
// another node, on both devices.
TEST(EngineTest, TheMapFollowsRemovalAndReuseOfNumbers) {
  Device a, b;
  a.Join();
  b.Join();
  a.Add("first");
  const int64_t second = a.Add("second");
  a.Do([&](db::Database& d) { return d.RemoveNode(second, false); });
  const int64_t third = a.Add("third");
  ASSERT_EQ(third, second);  // the number given again
  Folder folder;
  SyncAll(folder, {&a, &b});
  const auto state = b.State();
  EXPECT_EQ(a.State(), state);
  EXPECT_FALSE(Has(state, "|second|"));
  EXPECT_TRUE(Has(state, "|third|"));
}

// A change stored without its record (here: a connection that records
// nothing) is sent at the next sync, not overwritten.
TEST(EngineTest, AChangeStoredWithoutItsRecordIsCaughtUp) {
  Device a, b;
  a.Join();
  b.Join();
  a.AllowUnrecorded();
  const int64_t kept = a.Add("kept");
  const int64_t gone = a.Add("gone");
  Folder folder;
  SyncAll(folder, {&a, &b});
  {
    auto opened = db::Database::New(a.Dir() + "/graph.db");
    ASSERT_TRUE(opened.has_value());
    auto& d = **opened;
    ASSERT_TRUE(
        d.UpdateNode(kept, {.name = "renamed unrecorded", .alias = std::nullopt}).has_value());
    ASSERT_TRUE(d.RemoveNode(gone, false).has_value());
    ASSERT_TRUE(d.AddNode("added unrecorded", db::Parent(kept)).has_value());
    ASSERT_TRUE(d.Close().has_value());
  }
  b.Add("meanwhile");
  SyncAll(folder, {&a, &b});
  const auto state = b.State();
  EXPECT_EQ(a.State(), state);
  EXPECT_TRUE(Has(state, "|renamed unrecorded|"));
  EXPECT_TRUE(Has(state, "|added unrecorded|"));
  EXPECT_TRUE(Has(state, "|meanwhile|"));
  EXPECT_FALSE(Has(state, "|gone|"));
}

// A carry deletes a day and makes another that takes the freed number in
// one transaction: the session shows an update of the name and no link
// change at all.
TEST(EngineTest, ADayUnderANumberGivenAgainIsAnotherDay) {
  Device a, b;
  a.Join();
  b.Join();
  const int64_t task = a.Add("task", db::Parent::Day("2031-01-11"));
  auto carry = [&](const std::string& from, const std::string& to) {
    a.Do([&](db::Database& d) {
      auto day = d.GetNode(db::NodeKey::Key(from));
      EXPECT_TRUE(day.has_value() && *day);
      const int64_t id = (*day)->ID;
      auto carried = d.CarryTasks(to, std::span<const int64_t>(&id, 1),
                                  [](const multitree::Node&) { return true; });
      EXPECT_TRUE(carried.has_value() && *carried);
      return 0;
    });
  };
  carry("2031-01-11", "2031-01-07");
  carry("2031-01-07", "2031-01-11");
  Folder folder;
  SyncAll(folder, {&a, &b});
  const auto state = b.State();
  EXPECT_EQ(a.State(), state);
  EXPECT_FALSE(Has(state, "2031-01-07")) << state;
  EXPECT_TRUE(Has(state, "link 2031-01-11|"));
  (void)task;
}

TEST(EngineTest, RemovalWinsAndAChildAddedMeanwhileSurvivesWithAReport) {
  Device a, b;
  a.Join();
  b.Join();
  const int64_t project = a.Add("project");
  Folder folder;
  SyncAll(folder, {&a, &b});
  // b renames the project and adds a step under it; a removes it.
  const int64_t projectOnB = FirstOfToday(b);
  ASSERT_NE(projectOnB, 0);
  b.Do([&](db::Database& d) {
    return d.UpdateNode(projectOnB, {.name = "renamed", .alias = std::nullopt});
  });
  b.Add("step", db::Parent(projectOnB));
  a.Do([&](db::Database& d) { return d.RemoveNode(project, true); });
  b.Send(folder);
  a.Send(folder);
  const auto report = b.Receive(folder);
  a.Receive(folder);
  EXPECT_EQ(a.State(), b.State());
  EXPECT_FALSE(Has(b.State(), "|renamed|"));
  EXPECT_TRUE(Has(b.State(), "|step|"));
  // Whichever came first in the order, the report says where the step went.
  std::string lines;
  for (const auto& l : report.refused) lines += l + "\n";
  EXPECT_TRUE(Has(lines, "\"step\" lost its parent \"renamed\", removed: it stays at the top\n") ||
              Has(lines, "\"step\" not put under \"project\", removed: it stays at the top\n") ||
              Has(lines, "\"step\" not put under \"renamed\", removed: it stays at the top\n"))
      << lines;
  // Reported once.
  b.Sync(folder);
  EXPECT_TRUE(b.Receive(folder).refused.empty());
}

// A run that reports after the merge marks its refusals itself: killed
// before, the next run reports them again.
TEST(EngineTest, RefusalsMarkedAfterTheirReportAreReportedUntilMarked) {
  Device a, b;
  a.Join();
  b.Join();
  const int64_t project = a.Add("project");
  Folder folder;
  SyncAll(folder, {&a, &b});
  const int64_t onB = FirstOfToday(b);
  b.Add("step", db::Parent(onB));
  a.Do([&](db::Database& d) { return d.RemoveNode(project, false); });
  a.Send(folder);
  b.Send(folder);
  auto e = a.Open();
  std::vector<Incoming> files;
  for (const auto& [name, bytes] : folder) files.push_back(Incoming{name, bytes});
  auto first = e->Receive(files, false);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->refusedOps.size(), 1u);
  auto again = e->Receive(files, false);  // the mark never came
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->refused, first->refused);
  ASSERT_TRUE(e->MarkReported(again->refusedOps).has_value());
  EXPECT_TRUE(e->Receive(files, false)->refused.empty());
}

TEST(EngineTest, ADamagedFileIsReportedAndNoneOfItApplied) {
  Device a, b;
  a.Join();
  b.Join();
  a.Add("one");
  a.Add("two");
  Folder folder;
  a.Send(folder);
  ASSERT_EQ(folder.size(), 1u);
  auto& bytes = folder.begin()->second;
  bytes.replace(bytes.find("two"), 3, "TWO");
  const auto report = b.Receive(folder);
  ASSERT_EQ(report.damaged.size(), 1u);
  EXPECT_NE(report.damaged[0].find("checksum"), std::string::npos);
  EXPECT_EQ(report.received, 0);
  EXPECT_FALSE(Has(b.State(), "|one|"));
}

TEST(EngineTest, ANewIdentityReissuesWhatWasNotWritten) {
  Device a, b;
  a.Join();
  b.Join();
  a.Add("written");
  Folder folder;
  a.Send(folder);
  {
    // A file lost from the folder is written again byte for byte.
    ASSERT_EQ(folder.size(), 1u);
    auto e = a.Open();
    auto again = e->Encoded(1, e->Seen()->at(e->Replica()));
    ASSERT_TRUE(again.has_value() && *again);
    EXPECT_EQ((*again)->bytes, folder.begin()->second);
  }
  a.Add("not written");
  auto e = a.Open();
  const std::string old = e->Replica();
  ASSERT_TRUE(e->NewIdentity().has_value());
  EXPECT_NE(e->Replica(), old);
  e.reset();
  SyncAll(folder, {&a, &b});
  const auto state = b.State();
  EXPECT_EQ(a.State(), state);
  EXPECT_TRUE(Has(state, "|written|"));
  EXPECT_TRUE(Has(state, "|not written|"));
}

// One number the query on the device's graph.db gives.
int64_t Number(const Device& d, const std::string& sql) {
  sqlite3* conn = nullptr;
  EXPECT_EQ(sqlite3_open(fmt::format("{}/graph.db", d.Dir()).c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr);
  const int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  return n;
}

int64_t IdOf(const Device& d, const std::string& name) {
  return Number(d, fmt::format("SELECT node_id FROM nodes WHERE node_name = '{}'", name));
}

// graph.db put back from an older copy: its history, kept aside, took the
// sync tables along. Joining again from them sends only what the file holds
// that is new, and the tasks known take the folder's state: nothing twice,
// nothing of the other device undone, nothing lost.
TEST(EngineTest, JoiningAgainFromAHistoryKeptAsideDuplicatesNothing) {
  Device a, b;
  a.Join();
  b.Join();
  ASSERT_TRUE(a.Open()->SetSetting("folder", "/shared").has_value());
  const int64_t parent = a.Add("parent");
  a.Add("child", db::Parent(parent));
  for (const char* name : {"kept", "renamed", "removed"}) a.Add(name);
  Folder folder;
  SyncAll(folder, {&a, &b});
  const std::string graph = a.Dir() + "/graph.db", older = a.Dir() + "/older.db";
  std::filesystem::copy_file(graph, older);

  b.Do([&](db::Database& d) {
    return d.UpdateNode(IdOf(b, "renamed"), {.name = "renamed on b", .alias = std::nullopt});
  });
  b.Do([&](db::Database& d) { return d.RemoveNode(IdOf(b, "removed"), false); });
  a.Add("sent");
  // The day goes and comes back under another number.
  const int64_t day = IdOf(a, "2027-01-02");
  a.Do([&](db::Database& d) { return d.RemoveNode(day, false); });
  a.Add("on the day again");
  ASSERT_NE(IdOf(a, "2027-01-02"), day);
  SyncAll(folder, {&a, &b});
  a.Add("not yet sent");
  const std::string replica = a.Open()->Replica();

  std::filesystem::copy_file(older, graph, std::filesystem::copy_options::overwrite_existing);
  a.Add("new after", db::Parent(parent));  // keeps the history aside
  auto kept = FindKeptAside(a.Dir());
  ASSERT_TRUE(kept.has_value() && *kept);
  EXPECT_EQ((*kept)->path, a.Dir() + "/history.db.1");
  EXPECT_EQ((*kept)->folder, "/shared");
  auto e = a.Open();
  ASSERT_FALSE(e->Joined());
  ASSERT_TRUE(e->Rejoin((*kept)->path).has_value());
  EXPECT_TRUE(e->Joined());
  EXPECT_EQ(e->Replica(), replica);  // the same device goes on
  e.reset();
  EXPECT_FALSE(*FindKeptAside(a.Dir()));  // taken once

  SyncAll(folder, {&a, &b});
  const auto state = b.State();
  EXPECT_EQ(a.State(), state);
  for (const char* name : {"parent", "child", "kept", "renamed on b", "sent", "on the day again",
                           "not yet sent", "new after", "2027-01-02"}) {
    const std::string cell = fmt::format("|{}|", name);
    EXPECT_NE(state.find(cell), std::string::npos) << name << " missing:\n" << state;
    EXPECT_EQ(state.find(cell), state.rfind(cell)) << name << " twice:\n" << state;
  }
  for (const char* name : {"|renamed|", "|removed|"}) EXPECT_FALSE(Has(state, name)) << state;
  EXPECT_EQ(Number(b,
                   "SELECT count(*) FROM links JOIN nodes o ON o.node_id = origin_id JOIN "
                   "nodes d ON d.node_id = dest_id WHERE o.node_name = 'parent' AND "
                   "d.node_name IN ('child', 'new after')"),
            2);
}

}  // namespace
}  // namespace syncing
