#include "db/row_cache.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/try.h"
#include "db/reference_paths.h"
#include "db/rows.h"

namespace db {

namespace {

constexpr std::string_view kSelectNode =
    "SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_id = ?";

}  // namespace

// ---- Transactions ----

void RowCache::RollingBack(int64_t changes) {
  if (stmts_.TotalChanges() == changes) return;
  Forget();
}

void RowCache::Ended() {
  endedAt_.reset();
  if (Checked()) endedAt_ = stmts_.StatementsRun();
}

bool RowCache::TakeCheckWhenLastEnded() {
  const bool checked = endedAt_ && *endedAt_ == stmts_.StatementsRun() && Checked();
  endedAt_.reset();
  return checked;
}

void RowCache::TransactionOver() {
  // A failure to shrink it again only leaves more memory in use.
  if (writes_ >= kManyWrites) {
    (void)stmts_.Exec(fmt::format("PRAGMA cache_size = -{}", kReadingPageCacheKiB));
  }
  writes_ = 0;
}

Status RowCache::writing() {
  if (++writes_ != kManyWrites) return {};
  return stmts_.Exec(fmt::format("PRAGMA cache_size = -{}", kWritingPageCacheKiB));
}

void RowCache::Forget() {
  snapshot_.reset();
  lastByName_.reset();
  newIdentifiers_.reset();
}

Status RowCache::Unmirrored(const std::function<Status()>& write) {
  const Status written = write();
  Forget();
  return written;
}

Status RowCache::Aside(const std::function<Status()>& write) {
  const bool current = Current() != nullptr;
  const Stamp before = now();
  ARBO_TRY(write());
  if (current) changes_ = stmts_.TotalChanges();
  // What was kept while nothing changed stays so: the write changed no node
  // or link.
  if (loadedOrigin_ && loadedOrigin_->at == before) loadedOrigin_->at = now();
  if (kept_ && kept_->at == before) kept_->at = now();
  if (lastByName_ && lastByName_->changes == before.changes) {
    lastByName_->changes = stmts_.TotalChanges();
  }
  return {};
}

// ---- The snapshot ----

Result<bool> RowCache::Fits() {
  if constexpr (kReferencePaths) return false;
  if (!fits_) {
    ARBO_TRY_ASSIGN(fits_, SnapshotFits(stmts_));
  }
  return *fits_;
}

const Snapshot* RowCache::Current() const {
  return snapshot_ && changes_ == stmts_.TotalChanges() ? snapshot_.get() : nullptr;
}

void RowCache::keep(bool mirrored) {
  if (mirrored) {
    changes_ = stmts_.TotalChanges();
  } else {
    snapshot_.reset();
  }
}

void RowCache::checkVersion(int64_t version) {
  if (version != version_) snapshot_.reset();
  checked_ = true;
}

Result<int64_t> RowCache::DataVersion() {
  ARBO_TRY_ASSIGN(auto query, stmts_.Run("PRAGMA data_version"));
  ARBO_TRY_ASSIGN(bool row, query.Next());
  if (!row) return Fail("PRAGMA data_version returned no row");
  return query.Int64(0);
}

Result<const Snapshot*> RowCache::Get() {
  ARBO_TRY_ASSIGN(bool fits, Fits());
  if (!fits) return nullptr;
  // A snapshot read in an earlier transaction of this connection holds as
  // long as no other connection has committed since; asked once in each
  // transaction, which then keeps others from committing.
  if (snapshot_ && !checked_) {
    ARBO_TRY_ASSIGN(int64_t version, DataVersion());
    checkVersion(version);
  }
  checked_ = true;
  // Any write since the snapshot was read that it does not mirror makes it
  // stale.
  if (const Snapshot* s = Current()) return s;
  ARBO_TRY_ASSIGN(int64_t version, DataVersion());
  ARBO_TRY_ASSIGN(auto read, Snapshot::Read(stmts_));
  if (read == nullptr) {
    // The links hold what a snapshot cannot: ask SQLite from now on.
    fits_ = false;
    snapshot_.reset();
    return nullptr;
  }
  snapshot_ = std::move(read);
  givenUp_ = false;
  ++reads_;
  changes_ = stmts_.TotalChanges();
  version_ = version;
  return snapshot_.get();
}

Result<bool> RowCache::NoLinkNamesAboveLargest() {
  // This connection's own writes keep every link's ends stored (foreign
  // keys, or a removal that deletes the links it leaves without an end).
  ARBO_TRY_ASSIGN(const int64_t version, DataVersion());
  if (newIdentifiers_ && newIdentifiers_->version == version) return newIdentifiers_->none;
  ARBO_TRY_ASSIGN(auto largest, stmts_.Run("SELECT ifnull((SELECT max(node_id) FROM nodes), 0)"));
  ARBO_TRY_ASSIGN(bool row, largest.Next());
  if (!row) return false;
  const int64_t top = largest.Int64(0);
  // From the largest identifier on SQLite picks new ones at random.
  if (top == INT64_MAX) return false;
  // An end that is no integer compares above every integer: counted too.
  ARBO_TRY_ASSIGN(
      auto named,
      stmts_.Run("SELECT EXISTS (SELECT 1 FROM links WHERE origin_id > ? OR dest_id > ?)",
                 {top, top}));
  ARBO_TRY_ASSIGN(row, named.Next());
  if (!row) return false;
  newIdentifiers_ = NewIdentifiers{.none = named.Int64(0) == 0, .version = version};
  return newIdentifiers_->none;
}

Result<int64_t> RowCache::TableRows() {
  if (givenUp_) return givenUpRows_;
  ARBO_TRY_ASSIGN(auto query, stmts_.Run("SELECT ifnull((SELECT max(node_id) FROM nodes), 0), "
                                         "ifnull((SELECT max(link_id) FROM links), 0)"));
  ARBO_TRY_ASSIGN(bool row, query.Next());
  if (!row) return 0;
  // Identifiers chosen by hand can be far apart or negative; a bound that
  // is too high or too low costs time, never a wrong answer.
  return std::max<int64_t>(query.Int64(0), 0) + std::max<int64_t>(query.Int64(1), 0);
}

// ---- Writes, mirrored ----

Result<int64_t> RowCache::InsertNode(const std::string& name) {
  ARBO_TRY(writing());
  const bool current = Current() != nullptr;
  ARBO_TRY(stmts_.Exec("INSERT INTO nodes (node_name) VALUES (?)", {name}));
  const int64_t id = stmts_.LastInsertID();
  if (current) {
    // The row as SQLite filled it in (its creation time) joins the snapshot.
    ARBO_TRY_ASSIGN(auto query, stmts_.Run(kSelectNode, {id}));
    ARBO_TRY_ASSIGN(bool row, query.Next());
    keep(row && snapshot_->AddRow(viewNodeRow(query)));
  }
  return id;
}

Result<int64_t> RowCache::InsertLink(int64_t origin, int64_t dest) {
  ARBO_TRY(writing());
  const bool current = Current() != nullptr;
  ARBO_TRY(stmts_.Exec("INSERT INTO links (origin_id, dest_id) VALUES (?, ?)", {origin, dest}));
  const int64_t id = stmts_.LastInsertID();
  if (current) keep(snapshot_->AddLink(id, origin, dest));
  return id;
}

Result<int64_t> RowCache::DeleteLinks(int64_t origin, int64_t dest) {
  ARBO_TRY(writing());
  const bool current = Current() != nullptr;
  ARBO_TRY(stmts_.Exec("DELETE FROM links WHERE origin_id = ? AND dest_id = ?", {origin, dest}));
  if (current) {
    snapshot_->DeleteLink(origin, dest);
    keep(true);
  }
  return stmts_.Changes();
}

Result<int64_t> RowCache::DeleteNode(int64_t id, LinksGo links, const multitree::Node* loaded,
                                     bool parentDeleted) {
  ARBO_TRY(writing());
  switch (links) {
    case LinksGo::kWithRow:
      break;
    case LinksGo::kByLoadedEnds:
      // Read again, the tables would cost the command its last load's
      // saving: the links go by their two ends, which the unique index
      // finds.
      for (const multitree::Node* parent : loaded->Parents()) {
        if (parentDeleted) break;  // its links went with it
        ARBO_TRY(
            stmts_.Exec("DELETE FROM links WHERE origin_id = ? AND dest_id = ?", {parent->ID, id}));
      }
      for (const multitree::Node* child : loaded->Children()) {
        ARBO_TRY(
            stmts_.Exec("DELETE FROM links WHERE origin_id = ? AND dest_id = ?", {id, child->ID}));
      }
      break;
    case LinksGo::kBySnapshot:
      // The links go first, by identifier: with foreign keys off SQLite
      // does not delete them with the row.
      if (uint32_t number = snapshot_->Find(id); number != Snapshot::kNone) {
        for (int64_t link : snapshot_->LinksOf(number)) {
          ARBO_TRY(stmts_.Exec("DELETE FROM links WHERE link_id = ?", {link}));
        }
      }
      break;
    case LinksGo::kByQuery:
      // The file does not fit a snapshot: the links that the foreign keys
      // would delete, found by SQLite.
      ARBO_TRY(stmts_.Exec("DELETE FROM links WHERE origin_id = ? OR dest_id = ?", {id, id}));
      break;
  }
  const bool foreignKeys = links == LinksGo::kWithRow;
  // With foreign keys off, the snapshot mirrors the links just deleted once
  // the node's deletion below is mirrored.
  const bool current = snapshot_ && (!foreignKeys || Current() != nullptr);
  // With foreign keys on, the links naming the node go with it (ON DELETE
  // CASCADE).
  ARBO_TRY(stmts_.Exec("DELETE FROM nodes WHERE node_id = ?", {id}));
  const int64_t deleted = stmts_.Changes();
  if (deleted == 0) return deleted;
  if (current) {
    if (uint32_t number = snapshot_->Find(id); number != Snapshot::kNone) {
      snapshot_->DeleteNode(number);
    }
    snapshot_->DeleteRow(id);
    keep(true);
  }
  return deleted;
}

Result<int64_t> RowCache::SetCompleted(int64_t id, std::optional<int64_t> time) {
  ARBO_TRY(writing());
  const bool current = Current() != nullptr;
  ARBO_TRY(
      stmts_.Exec("UPDATE nodes SET node_completed = ? WHERE node_id = ?", {OrNull(time), id}));
  const int64_t changed = stmts_.Changes();
  if (current) keep(changed == 0 || snapshot_->SetCompleted(id, time));
  return changed;
}

Result<int64_t> RowCache::SetName(int64_t id, const std::string& name) {
  ARBO_TRY(writing());
  const bool current = Current() != nullptr;
  ARBO_TRY(stmts_.Exec("UPDATE nodes SET node_name = ? WHERE node_id = ?", {name, id}));
  const int64_t changed = stmts_.Changes();
  if (current && changed != 0) keep(snapshot_->SetName(id, name));
  return changed;
}

Result<int64_t> RowCache::SetAlias(int64_t id, const std::string& alias) {
  ARBO_TRY(writing());
  // No alias is stored as NULL, never as the empty text, so that any number
  // of nodes can be without one.
  Value stored = alias.empty() ? Value(Null) : Value(std::string_view(alias));
  const bool current = Current() != nullptr;
  ARBO_TRY(stmts_.Exec("UPDATE nodes SET node_alias = ? WHERE node_id = ?", {stored, id}));
  const int64_t changed = stmts_.Changes();
  if (current && changed != 0) keep(snapshot_->SetAlias(id, alias));
  return changed;
}

// ---- Answers kept while nothing changed ----

Result<multitree::NodeRef> RowCache::NodeByName(const std::string& name) {
  // A command that names one day for item after item asks the same again
  // and again.
  ARBO_TRY_ASSIGN(int64_t version, DataVersion());
  // Get's check, made while the version is at hand.
  if (snapshot_ && !checked_) checkVersion(version);
  const int64_t changes = stmts_.TotalChanges();
  if (lastByName_ && lastByName_->name == name && lastByName_->changes == changes &&
      lastByName_->version == version) {
    return lastByName_->node ? lastByName_->node->Copy() : multitree::NodeRef();
  }
  ARBO_TRY_ASSIGN(
      auto query,
      stmts_.Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes WHERE node_name = ?", {name}));
  auto found = rowToNode(query);
  if (found) {
    lastByName_ = ByName{name, *found ? (*found)->Copy() : multitree::NodeRef(), changes, version};
  }
  return found;
}

void RowCache::OriginLoaded(int64_t origin) {
  if (Current() != nullptr) loadedOrigin_ = Loaded{origin, now()};
}

bool RowCache::OriginLoads(int64_t origin) {
  if (!loadedOrigin_ || loadedOrigin_->origin != origin) return false;
  // Asked in the open transaction first; a failure shows at the load that
  // follows.
  auto s = Get();
  if (!s || *s == nullptr) return false;
  return Current() != nullptr && loadedOrigin_->at == now();
}

Result<bool> RowCache::unchangedSinceGivenUp() {
  if (!givenUp_ || snapshot_ != nullptr) return false;
  // Within one transaction no other connection commits: asked once.
  if (checked_) return true;
  ARBO_TRY_ASSIGN(int64_t version, DataVersion());
  checked_ = version == givenUpVersion_;
  return checked_;
}

Result<bool> RowCache::NoLinkNamesUnstored() {
  ARBO_TRY_ASSIGN(bool unchanged, unchangedSinceGivenUp());
  if (unchanged) return !givenUpNamedUnstored_;
  ARBO_TRY_ASSIGN(const Snapshot* s, Get());
  return s != nullptr && !s->NamesUnstored();
}

Result<multitree::NodeRef> RowCache::ParentGraph(int64_t parent) {
  // A new snapshot read, or another connection's commit, makes the kept
  // graph stale.
  ARBO_TRY_ASSIGN(bool unchanged, unchangedSinceGivenUp());
  if (!unchanged) ARBO_TRY(Get());
  const bool inStep = unchanged || snapshot_ != nullptr;
  if (kept_ && inStep && kept_->parent->ID == parent && kept_->at == now()) {
    return kept_->parent;
  }
  kept_.reset();
  return multitree::NodeRef();
}

void RowCache::KeepParentGraph(multitree::NodeRef parent) {
  kept_ = Kept{std::move(parent), now()};
}

}  // namespace db
