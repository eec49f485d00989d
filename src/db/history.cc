// The history as the handle offers it: recording switched on for a run,
// the list of kept changes, and undo.
//
// Undo applies the inverse of each part of the run, the newest first, with
// SQLite's changeset functions, and stops at the first conflict: a row to
// delete or to change back that no longer holds what the part left in it,
// a row to insert back whose identifier is taken, or a constraint. Foreign
// keys are off while it applies, so that deleting a node takes none of its
// links with it (each link the run added has its own delete in the
// changeset); afterwards no link may name a node the undo deleted, nor may a
// link it put back name a node that is gone.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/history.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/try.h"
#include "db/db_impl.h"
#include "db/history_file.h"
#include "db/recorder.h"
#include "db/row_cache.h"
#include "db/statement.h"

namespace db {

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

// What an inverse changeset deletes of nodes and inserts of links.
struct Touched {
  std::unordered_set<int64_t> deletedNodes;
  std::unordered_set<int64_t> insertedLinks;
};

Status collect(sqlite3* conn, int size, void* changeset, Touched& touched) {
  sqlite3_changeset_iter* raw = nullptr;
  int rc = sqlite3changeset_start(&raw, size, changeset);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn, rc));
  while (sqlite3changeset_next(raw) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0;
    int op = 0;
    int indirect = 0;
    sqlite3changeset_op(raw, &table, &columns, &op, &indirect);
    const std::string_view name(table);
    sqlite3_value* key = nullptr;
    if (name == "nodes" && op == SQLITE_DELETE && sqlite3changeset_old(raw, 0, &key) == SQLITE_OK) {
      touched.deletedNodes.insert(sqlite3_value_int64(key));
    } else if (name == "links" && op == SQLITE_INSERT &&
               sqlite3changeset_new(raw, 0, &key) == SQLITE_OK) {
      touched.insertedLinks.insert(sqlite3_value_int64(key));
    }
  }
  rc = sqlite3changeset_finalize(raw);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(conn, rc));
  return {};
}

// Whether a link names a node that the undo deleted, or the undo put back a
// link whose end is gone. Links that broke the foreign keys before are no
// concern of the undo.
Result<bool> danglingLinks(StatementCache& stmts, const Touched& touched) {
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

}  // namespace

void DatabaseImpl::RecordChanges(std::string historyFile, std::string commandLine,
                                 NotRecordedFunc notRecorded) {
  recorder_ = std::make_unique<Recorder>(DB, *stmts_, std::move(historyFile),
                                         std::move(commandLine), std::move(notRecorded));
}

Result<std::vector<Change>> DatabaseImpl::History(const std::string& historyFile, int64_t limit) {
  std::vector<Change> changes;
  if (!fileExists(historyFile)) return changes;
  ARBO_TRY_ASSIGN(auto attached, AttachHistory(DB, *stmts_, historyFile, false));
  Status read = [&]() -> Status {
    if (attached == HistoryState::Empty) return {};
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

Result<UndoResult> DatabaseImpl::Undo(const std::string& historyFile) {
  if (!fileExists(historyFile)) return UndoResult{};
  // The setting is the connection's: inside a transaction SQLite ignores it.
  ARBO_TRY(stmts_->Exec("PRAGMA foreign_keys = OFF"));
  foreignKeys_ = false;
  Result<UndoResult> result = UndoResult{};
  if (auto attached = AttachHistory(DB, *stmts_, historyFile, true); !attached) {
    result = std::unexpected(attached.error());
  } else {
    if (*attached == HistoryState::Ready) result = undoLast();
    DetachHistory(*stmts_);
  }
  foreignKeys_ = true;
  if (auto st = stmts_->Exec("PRAGMA foreign_keys = ON"); !st && result) {
    return std::unexpected(st.error());
  }
  return result;
}

Result<UndoResult> DatabaseImpl::undoLast() {
  // The write lock is taken at BEGIN, on both files: of two undos at once,
  // the second finds the first's run marked undone and takes the one before.
  ARBO_TRY(beginTx(TxMode::Write));
  rows_->Forget();
  auto fail = [&](Error e) -> Result<UndoResult> {
    abandonTx();
    return std::unexpected(std::move(e));
  };

  UndoResult result;
  {
    auto last = stmts_->Run(
        "SELECT run_id, run_time, run_command FROM history.runs WHERE run_undone IS NULL "
        "ORDER BY run_id DESC LIMIT 1");
    if (!last) return fail(last.error());
    auto row = last->Next();
    if (!row) return fail(row.error());
    if (!*row) {
      abandonTx();
      return result;
    }
    result.change = Change{last->Int64(0), last->Int64(1), last->Text(2)};
  }

  // The parts, newest first, read before anything is applied.
  std::vector<std::string> parts;
  {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(
        DB, "SELECT part_changeset FROM history.parts WHERE run_id = ? ORDER BY part_id DESC", -1,
        &raw, nullptr);
    Statement query(raw);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(raw, 1, result.change.id);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      rc = sqlite3_step(raw);
      if (rc != SQLITE_ROW) break;
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(raw, 0));
      parts.emplace_back(blob, blob + sqlite3_column_bytes(raw, 0));
    }
    if (rc != SQLITE_DONE) return fail(Error::FromSqlite(DB, rc));
  }

  Touched touched;
  bool conflict = false;
  for (std::string& part : parts) {
    int inverseSize = 0;
    void* inverseData = nullptr;
    int rc = sqlite3changeset_invert(static_cast<int>(part.size()), part.data(), &inverseSize,
                                     &inverseData);
    Buffer inverse(inverseData);
    if (rc != SQLITE_OK) return fail(Error::FromSqlite(DB, rc));
    if (auto st = collect(DB, inverseSize, inverse.get(), touched); !st) return fail(st.error());
    rc = sqlite3changeset_apply_v2(DB, inverseSize, inverse.get(), nullptr, abortOnConflict,
                                   nullptr, nullptr, nullptr, SQLITE_CHANGESETAPPLY_NOSAVEPOINT);
    if (rc == SQLITE_ABORT) {
      conflict = true;
      break;
    }
    if (rc != SQLITE_OK) return fail(Error::FromSqlite(DB, rc));
  }

  if (!conflict) {
    auto dangling = danglingLinks(*stmts_, touched);
    if (!dangling) return fail(dangling.error());
    conflict = *dangling;
  }
  if (conflict) {
    abandonTx();
    result.outcome = UndoResult::Outcome::Conflict;
    return result;
  }
  if (auto st = stmts_->Exec("UPDATE history.runs SET run_undone = ? WHERE run_id = ?",
                             {nowSeconds(), result.change.id});
      !st) {
    return fail(st.error());
  }
  ARBO_TRY(commitTx());
  result.outcome = UndoResult::Outcome::Undone;
  return result;
}

}  // namespace db
