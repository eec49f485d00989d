// The history as the handle offers it: recording switched on for a run,
// the list of kept changes, and undo.
//
// Undo applies the inverse of each part of the run, the newest first, each
// in a transaction of its own, with SQLite's changeset functions, and
// refuses a part at the first conflict: a row to delete or to change back
// that no longer holds what the part left in it, a row to insert back whose
// identifier is taken, or a constraint. Foreign keys are off while it
// applies, so that deleting a node takes none of its links with it (each
// link the run added has its own delete in the changeset); afterwards no
// link may name a node the undo deleted, nor may a link it put back name a
// node that is gone. Then the graphs of the links it put back, and of the
// nodes it renamed back, are loaded and judged by the link rules.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/history.h"
#include "db/intents.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "base/try.h"
#include "db/binding.h"
#include "db/changeset_check.h"
#include "db/db_impl.h"
#include "db/history_file.h"
#include "db/recorder.h"
#include "db/row_cache.h"
#include "db/statement.h"
#include "multitree/validate.h"

namespace db {

// What a changeset to apply deletes of nodes, inserts of links, and renames.
struct UndoTouched {
  std::unordered_set<int64_t> deletedNodes;
  std::unordered_set<int64_t> insertedLinks;
  LinkEnds insertedEnds;         // the ends of the links it inserts
  std::vector<int64_t> renamed;  // nodes inserted or given another name
  // The date nodes it puts in (or names so), by identifier: each must be
  // the only node of its day.
  std::vector<std::pair<int64_t, std::string>> days;
  // The tasks it puts in, by identifier with their creation time: none may
  // be a node that is there again under another number.
  std::vector<std::pair<int64_t, int64_t>> tasks;
};

namespace {

using Buffer = SqliteBuffer;

int abortOnConflict(void* /*ctx*/, int /*kind*/, sqlite3_changeset_iter* /*it*/) {
  return SQLITE_CHANGESET_ABORT;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The error of a changeset function's result code: its own text, since the
// connection's last message may belong to an earlier statement.
Error changesetError(int rc) {
  Error e;
  e.code = rc & 0xff;
  e.extended_code = rc;
  e.msg = sqlite3_errstr(rc);
  return e;
}

// Notes a node the changeset puts in, or names, when its name is a date;
// whether it is.
bool noteDay(UndoTouched& touched, sqlite3_value* id, sqlite3_value* name) {
  if (id == nullptr || name == nullptr || sqlite3_value_type(name) != SQLITE_TEXT) return false;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(name));
  const std::string_view day(text, static_cast<size_t>(sqlite3_value_bytes(name)));
  if (!multitree::IsDateName(day)) return false;
  touched.days.emplace_back(sqlite3_value_int64(id), day);
  return true;
}

// False when the changeset cannot be read.
bool collect(int size, void* changeset, UndoTouched& touched) {
  sqlite3_changeset_iter* raw = nullptr;
  if (sqlite3changeset_start(&raw, size, changeset) != SQLITE_OK) return false;
  while (sqlite3changeset_next(raw) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0;
    int op = 0;
    int indirect = 0;
    if (sqlite3changeset_op(raw, &table, &columns, &op, &indirect) != SQLITE_OK) break;
    const std::string_view name(table);
    sqlite3_value* key = nullptr;
    if (name == "nodes" && op == SQLITE_DELETE && sqlite3changeset_old(raw, 0, &key) == SQLITE_OK) {
      touched.deletedNodes.insert(sqlite3_value_int64(key));
    } else if (name == "nodes" && op == SQLITE_INSERT) {
      sqlite3_value* named = nullptr;
      sqlite3_value* created = nullptr;
      if (columns > 3 && sqlite3changeset_new(raw, 0, &key) == SQLITE_OK &&
          sqlite3changeset_new(raw, 1, &named) == SQLITE_OK &&
          sqlite3changeset_new(raw, 3, &created) == SQLITE_OK && !noteDay(touched, key, named) &&
          key != nullptr && created != nullptr) {
        touched.tasks.emplace_back(sqlite3_value_int64(key), sqlite3_value_int64(created));
      }
    } else if (name == "nodes" && op == SQLITE_UPDATE) {
      sqlite3_value* renamed = nullptr;
      if (columns > 1 && sqlite3changeset_new(raw, 1, &renamed) == SQLITE_OK &&
          renamed != nullptr && sqlite3changeset_old(raw, 0, &key) == SQLITE_OK) {
        touched.renamed.push_back(sqlite3_value_int64(key));
        noteDay(touched, key, renamed);
      }
    } else if (name == "links" && (op == SQLITE_INSERT || op == SQLITE_UPDATE) && columns >= 3) {
      // An update of a link (no command makes one) is judged as a new link.
      sqlite3_value* origin = nullptr;
      sqlite3_value* dest = nullptr;
      auto value = op == SQLITE_INSERT ? sqlite3changeset_new : sqlite3changeset_old;
      if (value(raw, 0, &key) != SQLITE_OK) continue;
      touched.insertedLinks.insert(sqlite3_value_int64(key));
      if (sqlite3changeset_new(raw, 1, &origin) != SQLITE_OK || origin == nullptr) {
        sqlite3changeset_old(raw, 1, &origin);
      }
      if (sqlite3changeset_new(raw, 2, &dest) != SQLITE_OK || dest == nullptr) {
        sqlite3changeset_old(raw, 2, &dest);
      }
      if (origin != nullptr && dest != nullptr) {
        touched.insertedEnds.emplace(sqlite3_value_int64(origin), sqlite3_value_int64(dest));
      }
    }
  }
  return sqlite3changeset_finalize(raw) == SQLITE_OK;
}

// Whether a link names a node that the undo deleted, or the undo put back a
// link whose end is gone. Links that broke the foreign keys before are no
// concern of the undo.
Result<bool> danglingLinks(StatementCache& stmts, const UndoTouched& touched) {
  if (touched.deletedNodes.empty() && touched.insertedLinks.empty()) return false;
  ARBO_TRY_ASSIGN(auto check, stmts.Run("PRAGMA main.foreign_key_check(links)"));
  while (true) {
    ARBO_TRY_ASSIGN(auto row, check.Next());
    if (!row) return false;
    const int64_t link = check.Int64(1);
    if (touched.insertedLinks.contains(link)) return true;
    ARBO_TRY_ASSIGN(auto ends,
                    stmts.Run("SELECT origin_id, dest_id FROM links WHERE link_id = ?", {link}));
    ARBO_TRY_ASSIGN(auto found, ends.Next());
    if (found && (touched.deletedNodes.contains(ends.Int64(0)) ||
                  touched.deletedNodes.contains(ends.Int64(1)))) {
      return true;
    }
  }
}

// A node the undo puts in that is there again under another number: the
// other number, and what the node is ("day D", "task (N)"). A day has one
// node, every task of it hangs there; a day's node is made again by a
// change not recorded, or by a sync's merge for tasks another device gave
// it. A task this device removed is made again by a sync's merge when
// another device took its own removal of it back (sync knows the task by
// its global identifier).
Result<std::optional<std::pair<int64_t, std::string>>> madeAgain(StatementCache& stmts,
                                                                 const UndoTouched& touched) {
  using Found = std::optional<std::pair<int64_t, std::string>>;
  for (const auto& [id, created] : touched.tasks) {
    ARBO_TRY_ASSIGN(auto back, RemovedNodeIsBack(stmts, id, created));
    if (back) return Found(std::in_place, *back, fmt::format("task ({})", id));
  }
  if (touched.days.empty()) return Found();
  std::unordered_map<std::string_view, int64_t> ours;  // day -> the node the undo puts in
  for (const auto& [id, day] : touched.days) ours.emplace(day, id);
  // One scan, whatever the number of days: names are not indexed.
  ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT node_id, node_name FROM nodes WHERE node_name GLOB "
                                    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'"));
  while (true) {
    ARBO_TRY_ASSIGN(auto row, q.Next());
    if (!row) return Found();
    const std::string name = q.Text(1);
    auto it = ours.find(name);
    if (it != ours.end() && it->second != q.Int64(0)) {
      return Found(std::in_place, q.Int64(0), "day " + name);
    }
  }
}

// One part of a run, as read from the history.
struct Part {
  int64_t id = 0;
  std::string changeset;
};

// With id 0 the newest part of the run not undone, else the part of the run
// with that id, undone; id 0 when there is none.
Result<Part> readPart(sqlite3* conn, int64_t run, int64_t id) {
  sqlite3_stmt* raw = nullptr;
  const char* sql = id != 0
                        ? "SELECT part_id, part_changeset FROM history.parts WHERE run_id = ? AND "
                          "part_id = ? AND part_undone IS NOT NULL"
                        : "SELECT part_id, part_changeset FROM history.parts WHERE run_id = ? AND "
                          "part_undone IS NULL ORDER BY part_id DESC LIMIT 1";
  int rc = sqlite3_prepare_v2(conn, sql, -1, &raw, nullptr);
  Statement query(raw);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(raw, 1, run);
  if (rc == SQLITE_OK && id != 0) rc = sqlite3_bind_int64(raw, 2, id);
  if (rc == SQLITE_OK) rc = sqlite3_step(raw);
  Part part;
  if (rc == SQLITE_ROW) {
    part.id = sqlite3_column_int64(raw, 0);
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(raw, 1));
    if (blob != nullptr) part.changeset.assign(blob, blob + sqlite3_column_bytes(raw, 1));
    return part;
  }
  if (rc != SQLITE_DONE) return std::unexpected(Error::FromSqlite(conn, rc));
  return part;
}

}  // namespace

void DatabaseImpl::RecordChanges(std::string historyFile, std::string commandLine,
                                 NotRecordedFunc notRecorded, SetAsideFunc setAside) {
  recorder_ =
      std::make_unique<Recorder>(DB, *stmts_, std::move(historyFile), std::move(commandLine),
                                 std::move(notRecorded), std::move(setAside));
}

Result<std::vector<Change>> DatabaseImpl::History(const std::string& historyFile, int64_t limit) {
  std::vector<Change> changes;
  if (!fileExists(historyFile)) return changes;
  ARBO_TRY_ASSIGN(auto attached, AttachHistory(DB, *stmts_, historyFile, false));
  Status read = [&]() -> Status {
    if (attached == HistoryState::Empty) return {};
    if (attached == HistoryState::Ready) ARBO_TRY(checkBelongs(historyFile));
    ARBO_TRY_ASSIGN(auto query,
                    stmts_->Run("SELECT run_id, run_time, run_command FROM history.runs WHERE "
                                "run_undone IS NULL ORDER BY run_id DESC LIMIT ?",
                                {limit}));
    while (true) {
      ARBO_TRY_ASSIGN(auto row, query.Next());
      if (!row) return {};
      changes.push_back(Change{query.Int64(0), query.Int64(1), query.Text(2)});
    }
  }();
  DetachHistory(*stmts_);
  ARBO_TRY(read);
  return changes;
}

Status DatabaseImpl::remakeUnrecorded(Error failure, Error why) {
  auto change = recorder_->TakeUnrecorded(std::move(why));
  if (!change) return std::unexpected(std::move(failure));
  // Foreign keys off, as for undo: the changeset holds every row the
  // change deleted, links included, and applied to the same rows it gives
  // the same file, cascades or not.
  const bool keysWereOn = foreignKeys_;
  if (keysWereOn) ARBO_TRY(stmts_->Exec("PRAGMA foreign_keys = OFF"));
  foreignKeys_ = false;
  auto remade = [&]() -> Status {
    ARBO_TRY(beginTx(TxMode::Write));
    rows_->Forget();
    auto counter = ReadChangeCounter(DB);
    // Another process committed since: the change was made onto a file
    // that is no longer there, and is not made again.
    if (!counter || *counter != change->counter) {
      abandonTx();
      return std::unexpected(failure);
    }
    const int rc = sqlite3changeset_apply_v2(DB, change->size, const_cast<void*>(change->Data()),
                                             nullptr, abortOnConflict, nullptr, nullptr, nullptr,
                                             SQLITE_CHANGESETAPPLY_NOSAVEPOINT);
    if (rc != SQLITE_OK) {
      abandonTx();
      return std::unexpected(failure);
    }
    // The recorder, given up, says the change is not recorded.
    return commitTx();
  }();
  rows_->Forget();
  foreignKeys_ = keysWereOn;
  if (!keysWereOn) return remade;
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st && remade) {
    return std::unexpected(st.error());
  }
  return remade;
}

Status DatabaseImpl::checkBelongs(const std::string& historyFile) {
  // A read transaction: its shared lock keeps the header as it is while the
  // counter and the anchor are read.
  ARBO_TRY(stmts_->Exec("BEGIN"));
  auto belongs = [&]() -> Result<Belonging> {
    ARBO_TRY(ReadAnchor(*stmts_));  // takes the shared lock
    ARBO_TRY_ASSIGN(auto counter, ReadChangeCounter(DB));
    return CheckBinding(*stmts_, counter);
  }();
  (void)stmts_->Exec("COMMIT");
  ARBO_TRY(belongs);
  if (*belongs != Belonging::Foreign) return {};
  return Fail(historyFile +
              " belongs to another graph.db (this one was replaced, or restored from an older "
              "copy); the next change keeps it aside and begins a new history");
}

namespace {

// The lock an undo holds on its history for as long as it runs: a lock of
// the whole file (flock), apart from SQLite's byte-range locks (fcntl), on
// a descriptor of its own. The kernel lets it go when the process ends,
// killed or not, so an undo that died half-way leaves no claim behind.
class UndoLock {
 public:
  explicit UndoLock(const std::string& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  // Closed only once no transaction is open: closing a descriptor of the
  // file drops every fcntl lock this process holds on it, SQLite's too.
  ~UndoLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  UndoLock(const UndoLock&) = delete;
  UndoLock& operator=(const UndoLock&) = delete;

  // Waits up to `patience` for another undo to finish. True when held, or
  // when the file cannot be locked at all (then SQLite's locks alone keep
  // two undos apart, part by part).
  bool Take(std::chrono::milliseconds patience) {
    if (fd_ < 0) return true;
    const auto until = std::chrono::steady_clock::now() + patience;
    while (true) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

Result<UndoResult> DatabaseImpl::Undo(const std::string& historyFile) {
  if (!fileExists(historyFile)) return UndoResult{};
  // One undo at a time: two undos at once take back two runs, one after
  // the other, as if run one after the other; never the parts of one run
  // between them, each saying it was undone.
  UndoLock alone(historyFile);
  if (!alone.Take(lockTimeout_)) {
    UndoResult busy;
    busy.outcome = UndoResult::Outcome::UnderWay;
    return busy;
  }
  // The setting is the connection's: inside a transaction SQLite ignores it.
  ARBO_TRY(stmts_->Exec("PRAGMA foreign_keys = OFF"));
  foreignKeys_ = false;
  Result<UndoResult> result = UndoResult{};
  if (auto attached = AttachHistory(DB, *stmts_, historyFile, true); !attached) {
    result = std::unexpected(attached.error());
  } else {
    if (*attached == HistoryState::Ready) result = undoRun();
    // The rows in memory were read inside the undo's transactions.
    rows_->Forget();
    DetachHistory(*stmts_);
  }
  foreignKeys_ = true;
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st && result) {
    return std::unexpected(st.error());
  }
  return result;
}

Result<UndoResult> DatabaseImpl::undoRun() {
  UndoResult result;
  std::vector<int64_t> undoneHere;  // the parts this undo took back, in order
  while (true) {
    // The others waiting for the lock go between two parts.
    if (!undoneHere.empty()) yieldLock();
    auto step = undoPart(result, !undoneHere.empty());
    if (!step) return std::unexpected(step.error());
    if (*step > 0) {
      undoneHere.push_back(*step);
      continue;
    }
    if (result.outcome == UndoResult::Outcome::Undone ||
        result.outcome == UndoResult::Outcome::NothingToUndo) {
      return result;
    }
    break;  // refused
  }
  // A refusal after parts were taken back: they are put back, the last
  // taken back first, each judged as the undo was.
  while (!undoneHere.empty()) {
    auto redone = redoPart(result.change.id, undoneHere.back());
    if (!redone || !*redone) break;
    undoneHere.pop_back();
  }
  result.partsLeftUndone = static_cast<int64_t>(undoneHere.size());
  return result;
}

Result<int64_t> DatabaseImpl::undoPart(UndoResult& result, bool begun) {
  // The write lock is taken at BEGIN, on both files: of two undos at once,
  // the second finds what the first took back marked undone.
  ARBO_TRY(beginTx(TxMode::Write));
  rows_->Forget();
  auto fail = [&](Error e) -> Result<int64_t> {
    abandonTx();
    return std::unexpected(std::move(e));
  };
  auto refuse = [&](UndoResult::Outcome outcome, std::string why = {}) -> Result<int64_t> {
    abandonTx();
    result.outcome = outcome;
    result.why = std::move(why);
    return 0;
  };

  auto counter = ReadChangeCounter(DB);
  if (!counter) return fail(counter.error());
  auto belongs = CheckBinding(*stmts_, *counter);
  if (!belongs) return fail(belongs.error());
  if (*belongs == Belonging::Foreign) return refuse(UndoResult::Outcome::NotThisGraph);

  // The run: the newest not undone, or, once this undo has begun one, that
  // one to its end (a newer run recorded meanwhile waits for the next undo).
  if (begun) {
    auto standing = stmts_->Run(
        "SELECT 1 FROM history.runs WHERE run_id = ? AND run_undone IS NULL", {result.change.id});
    if (!standing) return fail(standing.error());
    auto row = standing->Next();
    if (!row) return fail(row.error());
    if (!*row) {
      // Another undo took back its last parts.
      abandonTx();
      result.outcome = UndoResult::Outcome::Undone;
      return 0;
    }
  } else {
    auto last = stmts_->Run(
        "SELECT run_id, run_time, run_command FROM history.runs WHERE run_undone IS NULL "
        "ORDER BY run_id DESC LIMIT 1");
    if (!last) return fail(last.error());
    auto row = last->Next();
    if (!row) return fail(row.error());
    if (!*row) return refuse(UndoResult::Outcome::NothingToUndo);
    result.change = Change{last->Int64(0), last->Int64(1), last->Text(2)};
  }

  auto part = readPart(DB, result.change.id, 0);
  if (!part) return fail(part.error());
  if (part->id == 0) {
    auto any = stmts_->Run("SELECT 1 FROM history.parts WHERE run_id = ?", {result.change.id});
    if (!any) return fail(any.error());
    auto row = any->Next();
    if (!row) return fail(row.error());
    if (!*row)
      return refuse(UndoResult::Outcome::Damaged, "the history holds no record of its rows");
    // Every part undone, the run not marked: it is now.
    if (auto st = markUndone(result.change.id, 0); !st) return fail(st.error());
    ARBO_TRY(commitTx());
    result.outcome = UndoResult::Outcome::Undone;
    return 0;
  }
  if (part->changeset.empty()) {
    return refuse(UndoResult::Outcome::Damaged, "its record in the history is empty");
  }

  if (!WellFormedChangeset(part->changeset)) {
    return refuse(UndoResult::Outcome::Damaged, "its record in the history is damaged");
  }
  int inverseSize = 0;
  void* inverseData = nullptr;
  int rc = sqlite3changeset_invert(static_cast<int>(part->changeset.size()), part->changeset.data(),
                                   &inverseSize, &inverseData);
  Buffer inverse(inverseData);
  UndoTouched touched;
  if (rc != SQLITE_OK || !collect(inverseSize, inverse.get(), touched)) {
    if (rc == SQLITE_NOMEM) return fail(changesetError(rc));
    return refuse(UndoResult::Outcome::Damaged, "its record in the history is damaged");
  }
  auto judged = applyJudged(inverseSize, inverse.get(), touched, result);
  if (!judged) return fail(judged.error());
  if (!*judged) {
    abandonTx();
    return 0;
  }
  if (auto st = markUndone(result.change.id, part->id); !st) return fail(st.error());
  if (auto st = rebind(*counter); !st) return fail(st.error());
  if (auto st = RecordIntents(*stmts_, inverse.get(), inverseSize, {{}, true},
                              (*counter + 1) & 0xffffffff);
      !st) {
    return fail(st.error());
  }
  ARBO_TRY(commitTx());
  result.outcome = UndoResult::Outcome::Undone;
  return part->id;
}

Result<bool> DatabaseImpl::applyJudged(int size, void* changeset, const UndoTouched& touched,
                                       UndoResult& result) {
  const int rc = sqlite3changeset_apply_v2(DB, size, changeset, nullptr, abortOnConflict, nullptr,
                                           nullptr, nullptr, SQLITE_CHANGESETAPPLY_NOSAVEPOINT);
  if (rc == SQLITE_ABORT || (rc & 0xff) == SQLITE_CONSTRAINT) {
    result.outcome = UndoResult::Outcome::Conflict;
    return false;
  }
  if (rc == SQLITE_CORRUPT || rc == SQLITE_MISUSE) {
    result.outcome = UndoResult::Outcome::Damaged;
    result.why = "its record in the history is damaged";
    return false;
  }
  if (rc != SQLITE_OK) return std::unexpected(changesetError(rc));
  ARBO_TRY_ASSIGN(auto dangling, danglingLinks(*stmts_, touched));
  if (dangling) {
    result.outcome = UndoResult::Outcome::Conflict;
    return false;
  }
  ARBO_TRY_ASSIGN(auto again, madeAgain(*stmts_, touched));
  if (again) {
    result.outcome = UndoResult::Outcome::MadeAgain;
    result.origin = again->first;
    result.why = std::move(again->second);
    return false;
  }
  std::vector<int64_t> starts = touched.renamed;
  for (const auto& [origin, dest] : touched.insertedEnds) {
    starts.push_back(origin);
    starts.push_back(dest);
  }
  if (starts.empty()) return true;
  Tx tx;
  ARBO_TRY_ASSIGN(auto refused, refusedLink(tx, starts, touched.insertedEnds));
  if (refused) {
    result.outcome = UndoResult::Outcome::BreaksRules;
    result.origin = refused->origin;
    result.dest = refused->dest;
    result.why = refused->why;
    return false;
  }
  return true;
}

Status DatabaseImpl::markUndone(int64_t run, int64_t part) {
  const int64_t now = nowSeconds();
  if (part != 0) {
    ARBO_TRY(
        stmts_->Exec("UPDATE history.parts SET part_undone = ? WHERE part_id = ?", {now, part}));
  }
  return stmts_->Exec(
      "UPDATE history.runs SET run_undone = ? WHERE run_id = ? AND NOT EXISTS (SELECT 1 FROM "
      "history.parts WHERE run_id = ? AND part_undone IS NULL)",
      {now, run, run});
}

Status DatabaseImpl::rebind(int64_t counter) {
  // The commit raises the counter by one.
  ARBO_TRY_ASSIGN(auto anchor, ReadAnchor(*stmts_));
  return StoreBinding(*stmts_, GraphMark{(counter + 1) & 0xffffffff, std::move(anchor)});
}

Result<bool> DatabaseImpl::redoPart(int64_t run, int64_t partID) {
  ARBO_TRY(beginTx(TxMode::Write));
  rows_->Forget();
  auto fail = [&](Error e) -> Result<bool> {
    abandonTx();
    return std::unexpected(std::move(e));
  };
  auto counter = ReadChangeCounter(DB);
  if (!counter) return fail(counter.error());
  auto part = readPart(DB, run, partID);
  if (!part) return fail(part.error());
  if (part->id == 0) {
    abandonTx();
    return false;
  }
  UndoTouched touched;
  UndoResult ignored;
  if (!WellFormedChangeset(part->changeset) ||
      !collect(static_cast<int>(part->changeset.size()), part->changeset.data(), touched)) {
    abandonTx();
    return false;
  }
  auto judged = applyJudged(static_cast<int>(part->changeset.size()), part->changeset.data(),
                            touched, ignored);
  if (!judged) return fail(judged.error());
  if (!*judged) {
    abandonTx();
    return false;
  }
  if (auto st =
          stmts_->Exec("UPDATE history.parts SET part_undone = NULL WHERE part_id = ?", {partID});
      !st) {
    return fail(st.error());
  }
  if (auto st = stmts_->Exec("UPDATE history.runs SET run_undone = NULL WHERE run_id = ?", {run});
      !st) {
    return fail(st.error());
  }
  if (auto st = rebind(*counter); !st) return fail(st.error());
  if (auto st =
          RecordIntents(*stmts_, part->changeset.data(), static_cast<int>(part->changeset.size()),
                        {{}, true}, (*counter + 1) & 0xffffffff);
      !st) {
    return fail(st.error());
  }
  ARBO_TRY(commitTx());
  return true;
}

}  // namespace db
