/*
 * Turns a replayed state into compact bytes and back, and keeps those bytes in a table of the
 * attached history database. EncodeState and DecodeState must walk the same fields in the same
 * order, since nothing in the bytes names a field. What can be derived, the alias map and the
 * index of identifiers, is not written but rebuilt while decoding. Storing writes the blob first
 * and its mark second; loading asks for the mark first and accepts the blob only if it decodes and
 * names the same place.
 */
#include "sync/replay_state.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <vector>

#include "base/try.h"
#include "db/statement.h"

namespace syncing {

namespace {

// Written through Text, so its length comes first and the version follows directly after its last
// character.
constexpr std::string_view kMagic = "arbo-state";

// The gid of a task, REPLICA.COUNTER, is written as the replica's place in
// a table of replicas and the counter; any other (a day) as it is.
constexpr uint8_t kPlainGid = 0;
// Both tag values are part of the stored bytes: changing one calls for a new kKeptStateVersion, or
// blobs already kept would be misread.
constexpr uint8_t kTaskGid = 1;

class Writer {
 public:
  // Seven bits a byte, lowest first, with the high bit set on every byte but the last: 300 becomes
  // 0xAC 0x02, and anything below 128 takes one byte.
  void Number(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
  }
  // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
  // become 0, 1, 2, 3. The shift is done unsigned, as the top bit may fall out.
  void Signed(int64_t v) {
    Number((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
  }
  void Text(std::string_view s) {
    Number(s.size());
    out_.append(s);
  }
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  // Moves the buffer out, so the writer is finished after this call.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads what Writer wrote. A method returns false when the bytes run out or do not fit, and may by
// then have moved at_, so a caller gives up at the first false. It only views the input, which
// must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  bool Number(uint64_t& v) {
    v = 0;
    // The shifts run from 0 to 63, so at most ten bytes are taken; a tenth byte that still
    // announces another is refused.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == in_.size()) return false;
      const auto b = static_cast<uint8_t>(in_[at_++]);
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  // A number that counts things of at least one byte each: never more
  // than the bytes left.
  bool Count(size_t& n) {
    uint64_t v = 0;
    // Comparing with the bytes left, rather than adding v to at_, cannot wrap around for a huge v.
    // The bound also keeps a damaged count from causing a huge allocation in the callers that
    // resize by it.
    if (!Number(v) || v > in_.size() - at_) return false;
    n = static_cast<size_t>(v);
    return true;
  }
  bool Signed(int64_t& v) {
    uint64_t u = 0;
    if (!Number(u)) return false;
    // The second operand is all ones for an odd u and zero for an even one: 5 gives 2 with every
    // bit flipped, which is -3.
    v = static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    return true;
  }
  bool Text(std::string& s) {
    size_t n = 0;
    if (!Count(n)) return false;
    s.assign(in_.substr(at_, n));
    at_ += n;
    return true;
  }
  bool Byte(uint8_t& b) {
    if (at_ == in_.size()) return false;
    b = static_cast<uint8_t>(in_[at_++]);
    return true;
  }
  bool Done() const { return at_ == in_.size(); }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

// The replica and counter of a task's gid, when writing them gives the
// gid back.
bool splitTaskGid(std::string_view gid, std::string_view& replica, uint64_t& counter) {
  const size_t dot = gid.find('.');
  // A counter starting with 0 is refused because "r.07" would come back as "r.7"; such a gid is
  // written as plain text. This also rules out the counter 0, which DecodeState relies on.
  if (dot == std::string_view::npos || dot + 1 == gid.size() || gid[dot + 1] == '0') return false;
  const char* end = gid.data() + gid.size();
  auto [p, ec] = std::from_chars(gid.data() + dot + 1, end, counter);
  // The whole rest must be digits that fit in 64 bits, so "a.b.3", cut at its first dot, is not
  // split.
  if (ec != std::errc() || p != end) return false;
  replica = gid.substr(0, dot);
  return true;
}

// The lists of links mirror each other (each child lists the parent once
// as the parent lists it once), and every index is of a node: what the
// replay relies on.
bool linksMirror(const State& s) {
  const size_t n = s.nodes.size();
  // Holds i + 1 for the last node i whose list named this one, so 0 means not yet named, and a
  // repeat within one list shows without clearing the marks for each node.
  std::vector<size_t> mark(n, 0);
  size_t children = 0, parents = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int c : s.nodes[i].children) {
      if (c < 0 || static_cast<size_t>(c) >= n || mark[c] == i + 1) return false;
      mark[c] = i + 1;
      const auto& ps = s.nodes[c].parents;
      if (std::find(ps.begin(), ps.end(), static_cast<int>(i)) == ps.end()) return false;
      ++children;
    }
  }
  // The marks of the first pass use the same values and would look like repeats in the second.
  std::fill(mark.begin(), mark.end(), 0);
  for (size_t i = 0; i < n; ++i) {
    for (int p : s.nodes[i].parents) {
      if (p < 0 || static_cast<size_t>(p) >= n || mark[p] == i + 1) return false;
      mark[p] = i + 1;
      ++parents;
    }
  }
  // Each child entry was distinct and had its parent entry, so equal totals leave no parent entry
  // unmatched. If node 2 lists parent 1 but node 1 lists no child, the totals are 0 and 1.
  return children == parents;
}

}  // namespace

std::string EncodeState(const KeptState& kept) {
  Writer w;
  w.Text(kMagic);
  w.Number(kKeptStateVersion);
  w.Signed(kept.last.lamport);
  w.Text(kept.last.replica);
  w.Signed(kept.held);
  // The keys view the gids inside kept, which stays unchanged throughout. The first loop numbers
  // the replicas in order of appearance, as the table must precede the nodes that refer to it.
  std::unordered_map<std::string_view, size_t> replicaIndex;
  std::vector<std::string_view> replicas;
  for (const auto& node : kept.state.nodes) {
    std::string_view replica;
    uint64_t counter = 0;
    if (splitTaskGid(node.gid, replica, counter) &&
        replicaIndex.emplace(replica, replicas.size()).second) {
      replicas.push_back(replica);
    }
  }
  w.Number(replicas.size());
  for (auto r : replicas) w.Text(r);
  w.Number(kept.state.nodes.size());
  for (const auto& node : kept.state.nodes) {
    std::string_view replica;
    uint64_t counter = 0;
    if (splitTaskGid(node.gid, replica, counter)) {
      w.Byte(kTaskGid);
      w.Number(replicaIndex.at(replica));
      w.Number(counter);
    } else {
      w.Byte(kPlainGid);
      w.Text(node.gid);
    }
    w.Text(node.name);
    w.Text(node.alias);
    w.Signed(node.created);
    w.Byte(node.completed ? 1 : 0);
    if (node.completed) w.Signed(*node.completed);
    w.Byte(node.alive ? 1 : 0);
    w.Number(static_cast<uint64_t>(node.open));
    for (const auto* list : {&node.parents, &node.children}) {
      w.Number(list->size());
      for (int i : *list) w.Number(static_cast<uint64_t>(i));
    }
  }
  return w.Take();
}

std::optional<KeptState> DecodeState(std::string_view bytes) {
  Reader r(bytes);
  KeptState kept;
  std::string magic;
  uint64_t version = 0;
  if (!r.Text(magic) || magic != kMagic || !r.Number(version) ||
      version != static_cast<uint64_t>(kKeptStateVersion)) {
    return std::nullopt;
  }
  size_t replicaCount = 0, nodeCount = 0;
  if (!r.Signed(kept.last.lamport) || !r.Text(kept.last.replica) || !r.Signed(kept.held) ||
      !r.Count(replicaCount)) {
    return std::nullopt;
  }
  std::vector<std::string> replicas(replicaCount);
  for (auto& rep : replicas) {
    if (!r.Text(rep)) return std::nullopt;
  }
  if (!r.Count(nodeCount)) return std::nullopt;
  auto& s = kept.state;
  // Sized at once, so links may name nodes that are read later.
  s.nodes.resize(nodeCount);
  s.Reserve(nodeCount);
  for (size_t i = 0; i < nodeCount; ++i) {
    auto& node = s.nodes[i];
    uint8_t tag = 0, completed = 0, alive = 0;
    if (!r.Byte(tag)) return std::nullopt;
    if (tag == kTaskGid) {
      uint64_t replica = 0, counter = 0;
      if (!r.Number(replica) || replica >= replicas.size() || !r.Number(counter) || counter == 0) {
        return std::nullopt;
      }
      // A 64-bit counter has at most 20 digits.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, counter).ptr;
      node.gid.reserve(replicas[replica].size() + 1 + (end - digits));
      node.gid.append(replicas[replica]).append(1, '.').append(digits, end);
    } else if (tag != kPlainGid || !r.Text(node.gid)) {
      return std::nullopt;
    }
    if (!r.Text(node.name) || !r.Text(node.alias) || !r.Signed(node.created) ||
        !r.Byte(completed) || completed > 1) {
      return std::nullopt;
    }
    if (completed == 1) {
      int64_t t = 0;
      if (!r.Signed(t)) return std::nullopt;
      node.completed = t;
    }
    uint64_t open = 0;
    if (!r.Byte(alive) || alive > 1 || !r.Number(open)) return std::nullopt;
    node.alive = alive == 1;
    for (auto* list : {&node.parents, &node.children}) {
      size_t n = 0;
      if (!r.Count(n)) return std::nullopt;
      list->resize(n);
      for (int& x : *list) {
        uint64_t v = 0;
        if (!r.Number(v) || v >= nodeCount) return std::nullopt;
        x = static_cast<int>(v);
      }
    }
    if (open > node.children.size()) return std::nullopt;
    node.open = static_cast<int>(open);
    // The latest node of each gid is the one the map names.
    s.Index(static_cast<int>(i));
    // A second node with the same alias makes the whole blob invalid, as the map can name only
    // one.
    if (!node.alias.empty() && !s.byAlias.emplace(node.alias, static_cast<int>(i)).second) {
      return std::nullopt;
    }
  }
  // Links can be checked only once every node is read. Leftover bytes also refuse the state.
  if (!r.Done() || !linksMirror(s)) return std::nullopt;
  return kept;
}

namespace {

db::Result<bool> tableExists(db::StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT 1 FROM history.sqlite_master WHERE type = 'table' AND "
                                    "name = 'sync_state'"));
  return q.Next();
}

db::Result<db::Statement> prepare(sqlite3* conn, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(conn, sql, -1, &raw, nullptr);
  db::Statement stmt(raw);
  if (rc != SQLITE_OK) return std::unexpected(db::Error::FromSqlite(conn, rc));
  return stmt;
}

}  // namespace

// The table holds the state (row 1, with the place of its last operation)
// and the mark that it is good (row 0, the same place): dropping the state
// deletes the mark alone, which costs nothing however large the state.
db::Result<std::optional<Position>> KeptPlace(db::StatementCache& stmts) {
  ARBO_TRY_ASSIGN(bool exists, tableExists(stmts));
  // Without this check the query below would fail on a database where no state was ever stored.
  if (!exists) return std::optional<Position>();
  ARBO_TRY_ASSIGN(auto q,
                  stmts.Run("SELECT lamport, replica FROM history.sync_state WHERE id = 0"));
  ARBO_TRY_ASSIGN(bool row, q.Next());
  if (!row) return std::optional<Position>();
  return std::optional<Position>(Position{q.Int64(0), q.Text(1)});
}

db::Result<std::optional<KeptState>> LoadKept(sqlite3* conn, db::StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto place, KeptPlace(stmts));
  // Besides saving the read of a dropped state, this ensures that the table exists before the
  // statement on it is prepared.
  if (!place) return std::optional<KeptState>();
  ARBO_TRY_ASSIGN(auto stmt, prepare(conn, "SELECT state FROM history.sync_state WHERE id = 1"));
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return std::optional<KeptState>();
  if (rc != SQLITE_ROW) return std::unexpected(db::Error::FromSqlite(conn, rc));
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 0));
  const int size = sqlite3_column_bytes(stmt.get(), 0);
  // The view borrows the statement's memory, so it is decoded before the statement is stepped
  // again or destroyed. A null pointer, which SQLite gives for NULL or an empty blob, becomes an
  // empty view and decodes to none.
  auto kept = DecodeState(std::string_view(data == nullptr ? "" : data, size));
  // The place inside the blob must equal the mark's, so a mark left beside another state's blob
  // does not vouch for it.
  if (!kept || kept->last != *place) return std::optional<KeptState>();
  return kept;
}

db::Status StoreKept(sqlite3* conn, db::StatementCache& stmts, const KeptState& kept) {
  ARBO_TRY(stmts.Exec(
      "CREATE TABLE IF NOT EXISTS history.sync_state (id INTEGER PRIMARY KEY, lamport INTEGER NOT "
      "NULL, replica TEXT NOT NULL, state BLOB)"));
  const std::string bytes = EncodeState(kept);
  ARBO_TRY_ASSIGN(auto stmt, prepare(conn,
                                     "INSERT OR REPLACE INTO history.sync_state (id, lamport, "
                                     "replica, state) VALUES (1, ?, ?, ?)"));
  sqlite3_bind_int64(stmt.get(), 1, kept.last.lamport);
  sqlite3_bind_text(stmt.get(), 2, kept.last.replica.data(),
                    static_cast<int>(kept.last.replica.size()), SQLITE_TRANSIENT);
  // SQLITE_STATIC spares a copy of the blob; bytes must therefore stay unchanged until the step is
  // done.
  sqlite3_bind_blob64(stmt.get(), 3, bytes.data(), bytes.size(), SQLITE_STATIC);
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) return std::unexpected(db::Error::FromSqlite(conn, rc));
  // The mark comes last, so a failure to write the state returns before anything vouches for it.
  return stmts.Exec(
      "INSERT OR REPLACE INTO history.sync_state (id, lamport, replica) VALUES (0, ?, ?)",
      {kept.last.lamport, std::string_view(kept.last.replica)});
}

db::Status DropKept(db::StatementCache& stmts) {
  ARBO_TRY_ASSIGN(bool exists, tableExists(stmts));
  if (!exists) return {};
  // Row 1 stays behind unread, until the next StoreKept replaces it.
  return stmts.Exec("DELETE FROM history.sync_state WHERE id = 0");
}

}  // namespace syncing
