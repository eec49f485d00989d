// End-to-end tests of the history's ties to its graph.db: a history never
// applied to another file or an older copy, kept aside for a new one;
// both files set back from WAL mode and committing together even when
// killed; super-journals of killed commits cleared; a history held by
// another program never in the way of a change; and a run of several
// parts taken back part by part, finished after a crash, put back whole
// after a refusal.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

std::string Undone(const RunResult& r) {
  return std::regex_replace(r.out, std::regex(R"( \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)\n)"), "");
}

// ---- A history belongs to one graph.db ----

TEST(HistoryBinding, NeverAppliedToAnotherFile) {
  struct Case {
    std::string name;
    // Puts another file in place of the sandbox's graph.db, whose history
    // holds "rm -r 1" of alice's two tasks.
    std::function<void(const Sandbox& sb, const std::string& backup)> replace;
  };
  const std::vector<Case> cases = {
      {"another user's file",
       [](const Sandbox& sb, const std::string&) {
         Sandbox bob(Folder());
         Prepare(bob, {"add", "-r", "bob top"});
         Prepare(bob, {"add", "-r", "bob more"});
         Prepare(bob, {"add", "-r", "bob last"});
         std::filesystem::copy_file(bob.dbPath(), sb.dbPath(),
                                    std::filesystem::copy_options::overwrite_existing);
       }},
      {"an older copy put back",
       [](const Sandbox& sb, const std::string& backup) {
         std::filesystem::copy_file(backup, sb.dbPath(),
                                    std::filesystem::copy_options::overwrite_existing);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb(Folder());
    Prepare(sb, {"add", "-r", "alice top"});
    Prepare(sb, {"add", "-p", "1", "alice secret"});
    Prepare(sb, {"add", "-r", "alice more"});
    const std::string backup = sb.dir() + "/backup.db";
    std::filesystem::copy_file(sb.dbPath(), backup);
    Prepare(sb, {"rm", "-r", "1"});
    c.replace(sb, backup);
    const std::string replaced = Rows(sb);

    const std::string foreign =
        HistoryPath(sb) +
        " belongs to another graph.db (this one was replaced, or restored from an older copy); "
        "the next change keeps it aside and begins a new history\n";
    ExpectRun(sb.Run({"undo"}), "", "Couldn't undo: " + foreign, 1);
    // Nor is it listed as this file's.
    ExpectRun(sb.Run({"history"}), "", "Couldn't read history: " + foreign, 1);
    ExpectRun(sb.Run({"history", "-j"}), "", "Couldn't read history: " + foreign, 1);
    EXPECT_EQ(Rows(sb), replaced);
    // A change goes through, recorded in a new history; the old one is kept.
    RunResult added = sb.Run({"add", "-r", "new"});
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.err, "History kept aside as " + HistoryPath(sb) +
                             ".1: it belongs to another graph.db; a new history begins\n");
    EXPECT_EQ(HistorySql(sb, "SELECT run_command FROM h.runs"), "arbo add -r new\n");
    EXPECT_EQ(sb.Sql("ATTACH '" + HistoryPath(sb) + ".1' AS old; SELECT count(*) FROM old.runs"),
              "4\n");
    EXPECT_EQ(Undone(sb.Run({"undo"})), "Undone: arbo add -r new");
    EXPECT_EQ(Rows(sb), replaced);
    ExpectRun(sb.Run({"undo"}), "", "Nothing to undo\n", 1);
  }
}

// Edits by another program that leave the file itself in place keep its
// history: undo's own checks judge what they touched.
TEST(HistoryBinding, AnEditByHandKeepsTheHistory) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});
  Prepare(sb, {"add", "-r", "b"});
  Prepare(sb, {"add", "-r", "c"});
  sb.Sql("UPDATE nodes SET node_name = 'A' WHERE node_id = 1; DELETE FROM nodes WHERE node_id = 2");
  EXPECT_EQ(Undone(sb.Run({"undo"})), "Undone: arbo add -r c");
  RunResult refused = sb.Run({"undo"});
  EXPECT_EQ(WithoutTime(refused.err),
            "Couldn't undo arbo add -r b: its rows were changed since by something not recorded\n");
  EXPECT_EQ(sb.Sql("SELECT node_name FROM nodes"), "A\n");
}

// ---- Both files commit together ----

std::string JournalMode(const std::string& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  std::string mode;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW)
    mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return mode;
}

void SetWal(const std::string& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(BothFilesCommitTogether, WalIsSetBackBeforeEveryWrite) {
  const std::vector<std::vector<std::string>> switched = {
      {"graph.db"}, {"history.db"}, {"graph.db", "history.db"}};
  for (const auto& files : switched) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"add", "-r", "c"}, {"undo"}}) {
      SCOPED_TRACE(files.back() + " " + command[0]);
      Sandbox sb(Folder());
      Prepare(sb, {"add", "-r", "a"});
      Prepare(sb, {"add", "-r", "b"});
      for (const std::string& f : files) SetWal(sb.dir() + "/arbo/" + f);
      RunResult r = sb.Run(command);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(JournalMode(sb.dbPath()), "delete");
      EXPECT_EQ(JournalMode(HistoryPath(sb)), "delete");
    }
  }
}

// A program that keeps graph.db open in WAL mode: it cannot be set back,
// and the write is refused; nothing changes.
TEST(BothFilesCommitTogether, RefusesWhenWalCannotBeLeft) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});
  SetWal(sb.dbPath());
  const std::string before = Rows(sb);
  {
    OtherProgram reader(sb.dbPath(), "BEGIN; SELECT count(*) FROM nodes");
    RunResult r = sb.Run({"add", "-r", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.find("graph.db was switched to WAL mode by another program and cannot be "
                           "set back") != std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Rows(sb), before);
  Prepare(sb, {"add", "-r", "b"});
  EXPECT_EQ(JournalMode(sb.dbPath()), "delete");
}

// The super-journals in the folder, by name.
std::string SuperJournals(const Sandbox& sb) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(sb.dir() + "/arbo")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("graph.db-mj")) names += name + "\n";
  }
  return names;
}

// Commits killed at any moment, some with the files switched to WAL just
// before, leave both files in step: every recorded change undoes without
// a conflict, back to the start. The next write clears the super-journals
// that killed commits leave.
TEST(BothFilesCommitTogether, KilledCommitsLeaveTheFilesInStep) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "base"});  // 1
  std::filesystem::remove(HistoryPath(sb));
  const std::string start = Rows(sb);
  const std::vector<std::vector<std::string>> commands = {
      {"add", "-p", "1", "x"}, {"rm", "-r", "2"}, {"undo"}, {"add", "-p", "1", "y"},
      {"check", "1"},          {"uncheck", "1"},  {"undo"},
  };
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> moment(0, 15000);
  for (int round = 0; round < 40; ++round) {
    if (round % 3 == 0) {
      SetWal(sb.dbPath());
      if (std::filesystem::exists(HistoryPath(sb))) SetWal(HistoryPath(sb));
    }
    pid_t pid = Start(sb, commands[static_cast<size_t>(round) % commands.size()]);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Orphans as SQLite names them, beside what the kills left.
  for (const char* name : {"graph.db-mj0A1B2C93F", "graph.db-mjFFFFFF900"}) {
    std::ofstream(sb.dir() + "/arbo/" + name) << "x";
  }
  Prepare(sb, {"add", "-p", "1", "last"});
  EXPECT_EQ(SuperJournals(sb), "");
  while (true) {
    RunResult r = sb.Run({"undo"}, Options());
    if (r.status == 1 && r.err == "Nothing to undo\n") break;
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
  }
  EXPECT_EQ(Rows(sb), start);
  EXPECT_EQ(sb.Sql("PRAGMA integrity_check"), "ok\n");
}

// ---- A history problem never stops a change ----

TEST(HistoryInTheWay, NeverStopsAChangeNorHoldsItUp) {
  struct Case {
    std::string name;
    std::string lock;  // SQL another program holds on history.db; empty: none
    std::function<void(const Sandbox&)> prepare;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"locked by a writer", "BEGIN IMMEDIATE", nullptr,
       "the history file is locked by another program"},
      {"locked to all", "BEGIN EXCLUSIVE", nullptr,
       "the history file is locked by another program"},
      {"read by another program", "BEGIN; SELECT count(*) FROM runs", nullptr,
       "the history file is in use by another program"},
      {"a folder", "",
       [](const Sandbox& sb) {
         std::filesystem::remove(HistoryPath(sb));
         std::filesystem::create_directory(HistoryPath(sb));
       },
       "the history file is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb(Folder());
    Prepare(sb, {"add", "-r", "a"});
    if (c.prepare) c.prepare(sb);
    std::unique_ptr<OtherProgram> other;
    if (!c.lock.empty()) other = std::make_unique<OtherProgram>(HistoryPath(sb), c.lock);
    const auto begin = std::chrono::steady_clock::now();
    ExpectRun(sb.Run({"add", "-r", "b"}), "(2)\n",
              "Change not recorded in history: " + c.reason + "\n", 0);
    ExpectRun(sb.Run({"check", "1", "2"}), "", "Change not recorded in history: " + c.reason + "\n",
              0);
    // Well below the 5 s a lock is waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
    EXPECT_EQ(sb.Sql("SELECT node_name, node_completed IS NOT NULL FROM nodes"), "a|1\nb|1\n");
  }
}

// Another program that begins to read the history while a change is under
// way, after the change looked for readers: the commit, which would wait
// for it, waits a moment only, and the change is made without its record.
TEST(HistoryInTheWay, AReaderThatComesWhileTheChangeIsMadeHoldsUpNoCommit) {
  std::string outline = "top\n";
  for (int i = 0; i < 4000; ++i) outline += "\tnode " + std::to_string(i) + "\n";
  for (int afterMs : {0, 40, 80, 120, 160, 200, 300}) {
    SCOPED_TRACE(afterMs);
    Sandbox sb(Folder());
    Prepare(sb, {"add", "-r", "a"});
    RunOptions in = Options();
    in.stdin_text = outline;
    RunResult imported;
    const auto begin = std::chrono::steady_clock::now();
    std::thread import([&] { imported = sb.Run({"import", "-r"}, in); });
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    {
      OtherProgram reader(HistoryPath(sb), "BEGIN; SELECT count(*) FROM runs");
      import.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
    EXPECT_EQ(imported.status, 0);
    if (!imported.err.empty()) {
      EXPECT_EQ(imported.err,
                "Change not recorded in history: the history file is in use by another program\n");
    }
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "4002\n");
  }
}

// A history that cannot grow as the commit writes it (the estimate of room
// before the record is stored saw enough; a file size limit here, a disk
// that fills meanwhile elsewhere): the change is made all the same, again
// without its record, and says so.
TEST(HistoryInTheWay, ACommitThatCannotWriteTheHistoryStillMakesTheChange) {
  Sandbox sb(Folder());
  // The first nodes, which the history knows graph.db by, stay.
  for (int i = 0; i < 8; ++i) Prepare(sb, {"add", "-r", "kept " + std::to_string(i)});
  std::string outline = "top\n";
  for (int i = 0; i < 2000; ++i)
    outline += "\tnode " + std::to_string(i) + std::string(80, 'x') + "\n";
  RunOptions in = Options();
  in.stdin_text = outline;
  ASSERT_EQ(sb.Run({"import", "-r"}, in).status, 0);
  const auto graphSize = std::filesystem::file_size(sb.dbPath());
  const auto historySize = std::filesystem::file_size(HistoryPath(sb));
  // graph.db and its journal fit under the limit; the history, which grows
  // by the rows removed, does not.
  RunOptions limited = Options();
  limited.file_size_limit = std::max(graphSize + 64 * 1024, historySize + 16 * 1024);
  ASSERT_LT(limited.file_size_limit, historySize + graphSize / 2);

  RunResult removed = sb.Run({"rm", "-r", "9"}, limited);
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(removed.err, "Change not recorded in history: disk I/O error\n");
  EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes"), "8\n");
  EXPECT_EQ(sb.Sql("PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(HistorySql(sb, "PRAGMA h.integrity_check"), "ok\n");
  EXPECT_EQ(HistorySql(sb, "SELECT run_command FROM h.runs ORDER BY run_id DESC LIMIT 1"),
            "arbo import -r\n");
  // Its rows are gone, by a change the history does not hold.
  EXPECT_EQ(WithoutTime(sb.Run({"undo"}).err),
            "Couldn't undo arbo import -r: its rows were changed since by something not "
            "recorded\n");
}

// ---- A run of several parts ----

// Undo takes back a move of five targets (five transactions) part by part;
// when its oldest part is refused, the parts taken back are put back, so
// that the refused undo changes nothing.
TEST(UndoOfSeveralParts, TakenBackWholeOrNotAtAll) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});                                                       // 1
  Prepare(sb, {"add", "-r", "b"});                                                       // 2
  for (int i = 0; i < 5; ++i) Prepare(sb, {"add", "-p", "1", "c" + std::to_string(i)});  // 3..7
  const std::string before = Rows(sb);
  Prepare(sb, {"move", "2", "3", "4", "5", "6", "7"});
  EXPECT_EQ(HistorySql(sb, "SELECT count(*) FROM h.parts WHERE run_id = 8"), "5\n");

  // The link 2 -> 3 that the first part made, removed by hand.
  const std::string link = sb.Sql("SELECT link_id FROM links WHERE origin_id = 2 AND dest_id = 3");
  sb.Sql("DELETE FROM links WHERE link_id = " + link);
  const std::string edited = Rows(sb);
  RunResult refused = sb.Run({"undo"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(WithoutTime(refused.err),
            "Couldn't undo arbo move 2 3 4 5 6 7: its rows were changed since by something not "
            "recorded\n");
  EXPECT_EQ(Rows(sb), edited);
  EXPECT_EQ(HistorySql(sb, "SELECT count(*) FROM h.parts WHERE part_undone IS NOT NULL"), "0\n");

  // Put back as it was, the whole move is taken back.
  sb.Sql("INSERT INTO links (link_id, origin_id, dest_id) VALUES (" + link + ", 2, 3)");
  EXPECT_EQ(Undone(sb.Run({"undo"})), "Undone: arbo move 2 3 4 5 6 7");
  EXPECT_EQ(Rows(sb), before);
  EXPECT_EQ(HistorySql(sb, "SELECT count(*) FROM h.parts WHERE run_id = 8 AND part_undone IS NULL"),
            "0\n");
}

// An undo killed half-way leaves the run listed, with the parts it took
// back marked; the next undo takes back the rest.
TEST(UndoOfSeveralParts, AKilledUndoIsFinishedByTheNext) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});  // 1
  Prepare(sb, {"add", "-r", "b"});  // 2
  std::vector<std::string> move = {"move", "2"};
  for (int i = 0; i < 150; ++i) {
    Prepare(sb, {"add", "-p", "1", "c" + std::to_string(i)});
    move.push_back(std::to_string(i + 3));
  }
  const std::string before = Rows(sb);
  Prepare(sb, move);

  // How long a whole undo takes; then undos killed within that time until
  // one stops half-way.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(sb.Run({"undo"}, Options()).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - begin)
                         .count();
  ASSERT_EQ(Rows(sb), before);
  Prepare(sb, move);
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> moment(whole / 5, whole * 4 / 5);
  bool halfWay = false;
  for (int attempt = 0; attempt < 30 && !halfWay; ++attempt) {
    pid_t pid = Start(sb, {"undo"});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string newest = "(SELECT max(run_id) FROM h.runs)";
    const std::string undone =
        HistorySql(sb, "SELECT count(*) FROM h.parts WHERE run_id = " + newest +
                           " AND part_undone IS NOT NULL");
    if (undone == "150\n") {
      Prepare(sb, move);  // it ran to its end: once more
    } else if (undone != "0\n") {
      halfWay = true;
    }
  }
  ASSERT_TRUE(halfWay);
  EXPECT_TRUE(sb.Run({"history", "-n", "1"}).out.find("arbo move 2 3 4 ") != std::string::npos);
  EXPECT_EQ(Undone(sb.Run({"undo"})).substr(0, 22), "Undone: arbo move 2 3 ");
  EXPECT_EQ(Rows(sb), before);
  EXPECT_EQ(sb.Run({"history", "-n", "1"}).out.find("arbo move"), std::string::npos);
}

// Two undos at once take back two runs, as one after the other would: the
// undo that comes first takes back the whole of a run of many parts, and
// the other then the run before it; neither takes a part of the other's.
TEST(UndoOfSeveralParts, TwoUndosAtOnceTakeBackOneRunEach) {
  Sandbox sb(Folder());
  Prepare(sb, {"add", "-r", "a"});  // 1
  Prepare(sb, {"add", "-r", "b"});  // 2
  std::vector<std::string> move = {"move", "2"};
  for (int i = 0; i < 100; ++i) {
    Prepare(sb, {"add", "-p", "1", "c" + std::to_string(i)});
    move.push_back(std::to_string(i + 3));
  }
  const std::string before = Rows(sb);
  Prepare(sb, {"add", "-r", "z"});
  Prepare(sb, move);

  std::vector<pid_t> pids;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      RunResult r = sb.Run({"undo"}, Options());
      std::ofstream(sb.dir() + "/undo" + std::to_string(p)) << r.status << "\n"
                                                            << Undone(r) << "\n"
                                                            << r.err;
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  std::vector<std::string> said;
  for (int p = 0; p < 2; ++p) {
    std::ifstream in(sb.dir() + "/undo" + std::to_string(p));
    said.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{"0\nUndone: arbo add -r z\n",
                                            "0\nUndone: arbo move 2 3 4 5 6 7 8 9 10 11 12 "
                                            "13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 "
                                            "28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 "
                                            "43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 "
                                            "58 59 60 61 62 63 64 65 66 67 68 69 70 71 72 "
                                            "73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 "
                                            "88 89 90 91 92 93 94 95 96 97 98 99 100 101 "
                                            "102\n"}));
  EXPECT_EQ(Rows(sb), before);
  EXPECT_EQ(HistorySql(sb,
                       "SELECT count(*) FROM h.parts WHERE part_undone IS NULL AND run_id > "
                       "(SELECT max(run_id) - 2 FROM h.runs)"),
            "0\n");
}

}  // namespace
}  // namespace e2e
