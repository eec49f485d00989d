/*
 * Keeps a device's graph.db in step with other replicas through a log of operations in the sync
 * tables of history.db. Local edits are found by comparing graph.db with the state the log replays
 * to, and are stored as this replica's own operations. TakeOutgoing packs those not yet written
 * into a file, and MarkWritten records how far that got. Receive stores other replicas'
 * operations, replays the log in one total order and writes the result into graph.db. Open comes
 * first, then Join or Rejoin; until then most calls do nothing or fail.
 */
#include "sync/engine.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <random>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "base/try.h"
#include "db/binding.h"
#include "db/history_file.h"
#include "db/intents.h"
#include "db/statement.h"
#include "sync/local_graph.h"
#include "sync/rejoin.h"
#include "sync/replay.h"
#include "sync/replay_state.h"

namespace syncing {

namespace {

using db::Fail;
using db::SyncOp;

// How long SQLite waits for another process's lock before a statement fails as busy: 30 seconds.
constexpr int kLockWaitMs = 30000;

// Stands apart from kTables because addGoneTable also creates it alone, for devices that joined
// without it.
constexpr std::string_view kGoneTable =
    "CREATE TABLE history.sync_gone (local_id INTEGER PRIMARY KEY, gid TEXT NOT NULL, created "
    "INTEGER NOT NULL)";
// Rejoin cuts the table name out of each text, so every entry must begin "CREATE TABLE
// history.NAME (". In sync_ops the primary key is the total order of the replay, and both of its
// keys let Receive ignore an operation already held.
constexpr std::string_view kTables[] = {
    "CREATE TABLE history.sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
    "CREATE TABLE history.sync_ids (local_id INTEGER PRIMARY KEY, gid TEXT NOT NULL UNIQUE)",
    "CREATE TABLE history.sync_ops (lamport INTEGER NOT NULL, replica TEXT NOT NULL, seq INTEGER "
    "NOT NULL, op TEXT NOT NULL, PRIMARY KEY (lamport, replica), UNIQUE (replica, seq)) WITHOUT "
    "ROWID",
    "CREATE TABLE history.sync_replicas (replica TEXT PRIMARY KEY, seen INTEGER NOT NULL) WITHOUT "
    "ROWID",
    "CREATE TABLE history.sync_refused (replica TEXT NOT NULL, seq INTEGER NOT NULL, line TEXT NOT "
    "NULL, reported INTEGER NOT NULL, PRIMARY KEY (replica, seq, line)) WITHOUT ROWID",
    kGoneTable,
};
// Holds every table of kTables and also sync_state, which kTables does not create. IF EXISTS lets
// Leave succeed when one of them is absent.
constexpr std::string_view kDrops[] = {
    "DROP TABLE IF EXISTS history.sync_meta",    "DROP TABLE IF EXISTS history.sync_ids",
    "DROP TABLE IF EXISTS history.sync_ops",     "DROP TABLE IF EXISTS history.sync_replicas",
    "DROP TABLE IF EXISTS history.sync_refused", "DROP TABLE IF EXISTS history.sync_state",
    "DROP TABLE IF EXISTS history.sync_gone",
};

// Any failure of stat counts as absent, including a directory that may not be searched.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Joins two 32-bit draws into 64 bits. The zero padding keeps the length at 16 digits: the value
// 0xab gives 00000000000000ab.
std::string newReplica() {
  std::random_device rd;
  const uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return fmt::format("{:016x}", v);
}

// The whole text must be a number, so both "" and "12x" fail. Zero and negative numbers pass.
Result<int64_t> toNumber(const std::string& text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail("the sync tables are damaged");
  }
  return v;
}

struct Closer {
  void operator()(sqlite3* c) const { sqlite3_close(c); }
};

}  // namespace

struct Engine::Impl {
  std::string graphFile, historyFile;
  std::unique_ptr<sqlite3, Closer> conn;
  std::unique_ptr<db::StatementCache> stmts;
  // Set once history.db is attached, so that attach can be called again without harm.
  bool attached = false;
  bool joined = false;
  // This device's identifier as stored in sync_meta; empty while it has not joined.
  std::string replica;
  Options options;

  // The statements go before the connection, because sqlite3_close refuses to close while prepared
  // statements remain.
  ~Impl() {
    if (stmts) stmts->Clear();
  }

  // ---- Transactions ----
  Status begin() { return stmts->Exec("BEGIN IMMEDIATE"); }
  Status commit() {
    auto st = stmts->Exec("COMMIT");
    // A COMMIT that fails, as when the file is busy, can leave the transaction open, and the next
    // BEGIN would then fail.
    if (!st) rollback();
    return st;
  }
  void rollback() {
    // Autocommit is 0 while a transaction is open. SQLite ends the transaction itself on some
    // errors, and a ROLLBACK after that would only fail.
    if (sqlite3_get_autocommit(conn.get()) == 0) (void)stmts->Exec("ROLLBACK");
  }
  // Runs body in a write transaction of both files.
  template <typename F>
  auto inTx(F body) -> decltype(body()) {
    // SQLite does not nest BEGIN, so body must not call inTx or inHistoryTx again.
    if (auto st = begin(); !st) return std::unexpected(st.error());
    return commitAfter(body);
  }
  // Runs body in a write transaction of history.db alone, for a body that
  // writes nothing else: its commit is of one file, without the
  // super-journal (and its syncs) that a transaction of both takes.
  template <typename F>
  auto inHistoryTx(F body) -> decltype(body()) {
    // A write as the first statement takes history.db's write lock at
    // once, waiting for it as BEGIN IMMEDIATE does.
    if (auto st = stmts->Exec("BEGIN"); !st) return std::unexpected(st.error());
    // WHERE 0 matches no row, so nothing changes. The table must exist, which is why the callers
    // turn away a device that has not joined before they get here.
    if (auto st = stmts->Exec("UPDATE history.sync_meta SET key = key WHERE 0"); !st) {
      rollback();
      return std::unexpected(st.error());
    }
    return commitAfter(body);
  }
  // Runs body in the transaction just begun: commits what it wrote, or
  // rolls it back when body fails.
  template <typename F>
  auto commitAfter(F& body) -> decltype(body()) {
    // A rollback undoes the database alone. What body changed in memory is the caller's to
    // restore, as Rejoin does with replica.
    auto result = body();
    if (!result) {
      rollback();
      return result;
    }
    if (auto st = commit(); !st) return std::unexpected(st.error());
    return result;
  }

  // ---- sync_meta ----
  Result<std::optional<std::string>> meta(std::string_view key) {
    ARBO_TRY_ASSIGN(auto q, stmts->Run("SELECT value FROM history.sync_meta WHERE key = ?", {key}));
    ARBO_TRY_ASSIGN(auto row, q.Next());
    // An absent key gives nullopt, which differs from a key stored with an empty value.
    if (!row) return std::optional<std::string>();
    return std::optional<std::string>(q.Text(0));
  }
  Result<int64_t> metaNumber(std::string_view key) {
    ARBO_TRY_ASSIGN(auto v, meta(key));
    // An absent number reads as 0, so a fresh join need not store clock, seq, node, written or
    // merged first.
    if (!v) return 0;
    return toNumber(*v);
  }
  Status setMeta(std::string_view key, std::string_view value) {
    return stmts->Exec("INSERT OR REPLACE INTO history.sync_meta (key, value) VALUES (?, ?)",
                       {key, value});
  }
  Status setMetaNumber(std::string_view key, int64_t value) {
    // Stored as decimal text. Code that compares the counter formats its number the same way and
    // compares the texts.
    return setMeta(key, fmt::format("{}", value));
  }

  // ---- Operations held ----
  // The replicas' names that HeldOp::replica points into.
  std::set<std::string, std::less<>> replicas;

  // Calls f with each operation held, in the total order; only with those
  // after the place when one is given. The operations are read as they go.
  template <typename F>
  Status eachHeld(const std::optional<Position>& after, F f) {
    // The pair comparison goes by lamport first and by replica on a tie: after (5, b) come (5, c)
    // and (6, a), but not (5, a).
    auto q = after ? stmts->Run(
                         "SELECT replica, op FROM history.sync_ops WHERE (lamport, "
                         "replica) > (?, ?) ORDER BY lamport, replica",
                         {after->lamport, std::string_view(after->replica)})
                   : stmts->Run(
                         "SELECT replica, op FROM history.sync_ops ORDER BY lamport, "
                         "replica");
    if (!q) return std::unexpected(q.error());
    HeldOp held;
    while (true) {
      ARBO_TRY_ASSIGN(auto row, q->Next());
      if (!row) break;
      auto op = db::DecodeOpLine(q->TextView(1));
      if (!op) return Fail("the sync tables are damaged: " + op.error().msg);
      const auto replica = q->TextView(0);
      // The name is looked up only when it changes from row to row. Elements of a std::set stay in
      // place as others are added, so what points at them holds for the life of this Impl.
      if (replica != held.replica) held.replica = *replicas.emplace(replica).first;
      // One HeldOp is reused for all rows, so f must copy what it wants to keep, as held does.
      held.op = std::move(*op);
      f(held);
    }
    return {};
  }

  // Every operation held, in the total order.
  Result<std::vector<HeldOp>> held() {
    std::vector<HeldOp> ops;
    ARBO_TRY(eachHeld(std::nullopt, [&](const HeldOp& h) { ops.push_back(h); }));
    return ops;
  }

  // Every operation replayed from the empty state: the merge's reference
  // form.
  Result<State> replayAll(std::vector<Refusal>& refusals) {
    State state;
    Replaying replaying(state, refusals);
    ARBO_TRY(eachHeld(std::nullopt, [&](const HeldOp& h) { replaying.Apply(h); }));
    return state;
  }

  // The state of every operation held, and the refusals of those replayed
  // to reach it.
  struct Merged {
    State state;
    std::vector<Refusal> refusals;
    // Whether every operation was replayed; else only those after the kept
    // state, these (replica, sequence number).
    bool whole = true;
    // Receive consults this before it deletes an old refusal: after a partial replay, only the
    // operations listed here can have changed their outcome.
    std::set<std::pair<std::string, int64_t>> replayedOps;
    // How many operations this merge replayed; it is weighed against keepShare and passed on in
    // the report.
    int64_t replayed = 0;
  };
  // Replays the operations after the kept state on top of it when a state
  // is kept, else every operation from the empty state; with keep, the
  // state reached is kept in turn when it is worth it (Options::keepShare).
  Result<Merged> merge(bool keep) {
    Merged out;
    std::optional<KeptState> kept;
    // With replayAll no kept state is loaded, so kept stays empty and the loop below reads the
    // whole log.
    if (!options.replayAll) {
      ARBO_TRY_ASSIGN(kept, LoadKept(conn.get(), *stmts));
    }
    KeptState next;
    std::optional<Position> from;
    if (kept) {
      out.state = std::move(kept->state);
      out.whole = false;
      // The copy comes before the move: eachHeld still needs the place after next has taken it
      // over.
      from = kept->last;
      next.last = std::move(kept->last);
      next.held = kept->held;
    }
    // Points at a name in replicas, not at the row, so it stays valid after the loop.
    std::string_view lastReplica;
    int64_t lastLamport = 0;
    {
      Replaying replaying(out.state, out.refusals);
      ARBO_TRY(eachHeld(from, [&](const HeldOp& h) {
        replaying.Apply(h);
        ++out.replayed;
        lastLamport = h.op.lamport;
        lastReplica = h.replica;
        if (!out.whole) out.replayedOps.emplace(h.replica, h.op.seq);
      }));
    }
    // Storing costs a write of the whole state, so it has to pay off. With a keepShare of 0.1 and
    // 1000 nodes, at least 100 operations must have been replayed. The test for more than 0 also
    // ensures that lastLamport and lastReplica were set.
    if (keep && !options.replayAll && out.replayed > 0 &&
        static_cast<double>(out.replayed) >=
            options.keepShare * static_cast<double>(out.state.nodes.size())) {
      next.last = Position{lastLamport, std::string(lastReplica)};
      // Counts all operations the state covers: those under the earlier kept state plus the ones
      // just replayed.
      next.held += out.replayed;
      next.state = std::move(out.state);
      auto st = StoreKept(conn.get(), *stmts, next);
      // The state was lent to next to avoid a copy and goes back before the error check, since the
      // caller needs it in the result.
      out.state = std::move(next.state);
      if (!st) return std::unexpected(st.error());
    }
    return out;
  }

  // Gives this replica's next numbers and times to the operations and
  // stores them; an operation that another device would refuse to read
  // (a name the name rules refuse, in a file changed by other means) is
  // left out.
  Status storeOwn(std::vector<SyncOp>& ops) {
    if (ops.empty()) return {};
    ARBO_TRY_ASSIGN(int64_t clock, metaNumber("clock"));
    ARBO_TRY_ASSIGN(int64_t seq, metaNumber("seq"));
    for (auto& op : ops) {
      // The numbers are only tried here and advance once the line decodes. With seq 7 and clock 20
      // an operation gets 8 and 21; if it is left out, the next one gets 8 and 21 again. So the
      // sequence has no gap, which Decode on other devices insists on.
      op.seq = seq + 1;
      op.lamport = clock + 1;
      const std::string line = db::EncodeOpLine(op);
      if (!db::DecodeOpLine(line)) continue;
      ++seq;
      ++clock;
      ARBO_TRY(stmts->Exec(
          "INSERT INTO history.sync_ops (replica, seq, lamport, op) VALUES (?, ?, ?, ?)",
          {std::string_view(replica), op.seq, op.lamport, std::string_view(line)}));
    }
    // Saved once after the loop. The caller's transaction keeps the two numbers and the stored
    // operations together.
    ARBO_TRY(setMetaNumber("clock", clock));
    return setMetaNumber("seq", seq);
  }

  // Inside a write transaction: records what graph.db holds beyond the
  // merged state, when something changed it without a record since (its
  // change counter is not the one the sync tables know). Whether it did.
  Result<bool> catchUp() {
    ARBO_TRY_ASSIGN(int64_t counter, db::ReadChangeCounter(conn.get()));
    ARBO_TRY_ASSIGN(auto known, meta("counter"));
    // Right after a join no counter is stored, so the comparison goes ahead even if graph.db was
    // not touched.
    if (known && *known == fmt::format("{}", counter)) return false;
    // The state is wanted for comparison only, so nothing is kept from this merge.
    ARBO_TRY_ASSIGN(auto merged, merge(false));
    const State& state = merged.state;
    ARBO_TRY_ASSIGN(auto graph, ReadLocal(*stmts));
    ARBO_TRY_ASSIGN(int64_t nextNode, metaNumber("node"));
    auto changes = Compare(state, graph, replica, nextNode);
    ARBO_TRY(StoreMap(*stmts, changes));
    ARBO_TRY(storeOwn(changes.ops));
    ARBO_TRY(setMetaNumber("node", nextNode));
    // Makes the next call return false at once, until graph.db changes again.
    ARBO_TRY(setMetaNumber("counter", counter));
    return true;
  }

  // The table of removed rows' identifiers came after the others: a device
  // that joined before gets it at its next sync.
  Status addGoneTable() {
    // The first look takes no write lock, so opening a device that already has the table does not
    // wait for writers.
    ARBO_TRY_ASSIGN(bool there, hasGoneTable());
    if (there) return {};
    return inTx([&]() -> Status {
      // Asked again under the write lock: another process may have been first.
      ARBO_TRY_ASSIGN(bool made, hasGoneTable());
      if (made) return {};
      return stmts->Exec(kGoneTable);
    });
  }
  Result<bool> hasGoneTable() {
    ARBO_TRY_ASSIGN(auto q, stmts->Run("SELECT 1 FROM history.sqlite_master WHERE type = 'table' "
                                       "AND name = 'sync_gone'"));
    return q.Next();
  }

  Status attach() {
    // Open attaches when history.db exists; otherwise Join or Rejoin comes here first. A history
    // still empty gets its ordinary tables in a transaction of its own, before any sync table is
    // made.
    if (attached) return {};
    ARBO_TRY_ASSIGN(auto state, db::AttachHistory(conn.get(), *stmts, historyFile, true));
    attached = true;
    if (state == db::HistoryState::Empty) {
      ARBO_TRY(inTx([&]() -> Status { return db::CreateHistoryTables(*stmts); }));
    }
    return {};
  }
};

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::~Engine() = default;

Result<std::unique_ptr<Engine>> Engine::Open(const std::string& configDir, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  // For tests: every merge in its reference form (the convergence test
  // runs the program so to tell a fault of the kept state from others).
  if (const char* all = std::getenv("ARBO_SYNC_REPLAY_ALL");
      all != nullptr && all == std::string_view("1")) {
    impl->options.replayAll = true;
  }
  impl->graphFile = configDir + "/graph.db";
  impl->historyFile = configDir + "/history.db";
  // Must come before the open: with the CREATE flag, SQLite would make an empty graph.db in place
  // of a missing one.
  if (!exists(impl->graphFile)) return Fail(fmt::format("{}: no such file", impl->graphFile));
  sqlite3* raw = nullptr;
  // CREATE for the history file, which Join attaches.
  int rc = sqlite3_open_v2(impl->graphFile.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Taken over before rc is checked, because a failed open usually still returns a handle. It has
  // to be closed, and the error is read from it.
  impl->conn.reset(raw);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kLockWaitMs);
  impl->stmts = std::make_unique<db::StatementCache>(raw);
  // Foreign keys are a setting of the connection, not of the file, so each open has to turn them
  // on.
  ARBO_TRY(impl->stmts->Exec("PRAGMA foreign_keys = ON"));
  ARBO_TRY(impl->stmts->Exec("PRAGMA synchronous = NORMAL"));
  // Without a history file the engine opens as not joined.
  if (exists(impl->historyFile)) {
    ARBO_TRY(impl->attach());
    ARBO_TRY_ASSIGN(impl->joined, db::SyncJoined(*impl->stmts));
    if (impl->joined) {
      ARBO_TRY_ASSIGN(auto replica, impl->meta("replica"));
      // Own operations are stored and selected by this identifier, so a joined device cannot work
      // without a valid one.
      if (!replica || !db::IsReplicaId(*replica)) return Fail("the sync tables are damaged");
      impl->replica = *replica;
      ARBO_TRY(impl->addGoneTable());
    }
  }
  return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

bool Engine::Joined() const { return impl_->joined; }

Status Engine::Join() {
  if (impl_->joined) return {};
  auto& m = *impl_;
  ARBO_TRY(m.attach());
  std::string replica = newReplica();
  // A replica given in the environment is taken only if it is well formed; otherwise the random
  // one stands.
  if (const char* given = std::getenv("ARBO_SYNC_REPLICA");
      given != nullptr && db::IsReplicaId(given)) {
    replica = given;
  }
  ARBO_TRY(m.inTx([&]() -> Status {
    ARBO_TRY_ASSIGN(auto joined, db::SyncJoined(*m.stmts));
    // This counts as success. The identifier drawn above is then dropped in favour of the stored
    // one, which is read back after the transaction.
    if (joined) return {};  // another process was first
    for (auto sql : kTables) ARBO_TRY(m.stmts->Exec(sql));
    ARBO_TRY(DropKept(*m.stmts));  // none of an earlier join holds
    // Set before catchUp, which stamps it on the operations it stores.
    m.replica = replica;
    ARBO_TRY(m.setMeta("replica", replica));
    // The tables are new and the log is empty, so everything in graph.db is recorded as this
    // replica's first operations.
    ARBO_TRY(m.catchUp());
    return {};
  }));
  ARBO_TRY_ASSIGN(auto stored, m.meta("replica"));
  if (!stored) return Fail("the sync tables are damaged");
  m.replica = *stored;
  m.joined = true;
  return {};
}

// Joins again with the sync tables of a history file kept aside, so the device goes on under its
// old identifier. It copies the tables, fits the identifier map to the rows graph.db has now, and
// stores the differences that remain as own operations. All of this is one transaction; the attach
// and detach of the kept file lie outside it.
Status Engine::Rejoin(const std::string& keptAside) {
  if (impl_->joined) return {};
  auto& m = *impl_;
  ARBO_TRY(m.attach());
  ARBO_TRY(m.stmts->Exec("ATTACH ? AS aside", {std::string_view(keptAside)}));
  auto done = m.inTx([&]() -> Status {
    ARBO_TRY_ASSIGN(auto joined, db::SyncJoined(*m.stmts));
    if (joined) return {};  // another process was first
    for (std::string_view sql : kTables) {
      ARBO_TRY(m.stmts->Exec(sql));
      // "CREATE TABLE history.NAME (...": the same table kept aside, whole.
      const size_t start = sql.find('.') + 1;
      const std::string_view name = sql.substr(start, sql.find(' ', start) - start);
      ARBO_TRY_ASSIGN(auto q, m.stmts->Run("SELECT count(*) FROM aside.sqlite_master WHERE type = "
                                           "'table' AND name = ?",
                                           {name}));
      ARBO_TRY_ASSIGN(bool row, q.Next());
      // A table the kept file lacks, such as sync_gone from an older join, stays empty.
      if (!row || q.Int64(0) == 0) continue;
      // SELECT * copies by position, so the columns of both tables must agree in number and order.
      ARBO_TRY(m.stmts->Exec(fmt::format("INSERT INTO history.{0} SELECT * FROM aside.{0}", name)));
    }
    // The mark belongs to the file kept aside. If the copy brought one along it is removed here,
    // and the next statement but one sets it there with the path of the history that took over.
    ARBO_TRY(m.stmts->Exec("DELETE FROM history.sync_meta WHERE key = 'rejoined'"));
    ARBO_TRY(DropKept(*m.stmts));  // the operations are those kept aside
    ARBO_TRY(
        m.stmts->Exec("INSERT OR REPLACE INTO aside.sync_meta (key, value) VALUES ('rejoined', ?)",
                      {std::string_view(m.historyFile)}));
    // Drops identifiers whose row graph.db no longer has, so the map names existing rows only.
    ARBO_TRY(m.stmts->Exec(
        "DELETE FROM history.sync_ids WHERE local_id NOT IN (SELECT node_id FROM main.nodes)"));
    // A number a row holds is no removed row's.
    ARBO_TRY(m.stmts->Exec(
        "DELETE FROM history.sync_gone WHERE local_id IN (SELECT node_id FROM main.nodes)"));
    ARBO_TRY_ASSIGN(auto replica, m.meta("replica"));
    if (!replica || !db::IsReplicaId(*replica))
      return Fail("the sync tables kept aside are damaged");
    m.replica = *replica;
    // The kept state was dropped above, so the log is replayed from the empty state. The refusals
    // are not needed, as only the state is compared.
    ARBO_TRY_ASSIGN(auto ops, m.held());
    State state;
    std::vector<Refusal> ignored;
    Replay(ops, state, ignored);
    ARBO_TRY_ASSIGN(auto graph, ReadLocal(*m.stmts));
    CatchUp map;
    LocalGraph rejoined = AsRejoined(state, ops, graph, map);
    // The map is stored in two steps: first what AsRejoined matched, then what Compare adds.
    ARBO_TRY(StoreMap(*m.stmts, map));
    ARBO_TRY_ASSIGN(int64_t nextNode, m.metaNumber("node"));
    auto changes = Compare(state, rejoined, m.replica, nextNode);
    // Entries under negative numbers are taken out of both lists before StoreMap sees them, so
    // none of them becomes a map entry.
    std::erase_if(changes.mapSet, [](const auto& set) { return set.first < 0; });
    std::erase_if(changes.mapDrop, [](int64_t id) { return id < 0; });
    ARBO_TRY(StoreMap(*m.stmts, changes));
    ARBO_TRY(m.storeOwn(changes.ops));
    ARBO_TRY(m.setMetaNumber("node", nextNode));
    // graph.db as it is now counts as recorded: the merge writes the state
    // into it, and nothing of the older copy is caught up as an edit.
    ARBO_TRY_ASSIGN(int64_t counter, db::ReadChangeCounter(m.conn.get()));
    return m.setMetaNumber("counter", counter);
  });
  // SQLite will not detach a database that statements still use, so the cached ones go first.
  m.stmts->Clear();
  // Runs whether or not the body succeeded, so that a second attempt can attach under the same
  // name. The body's own error is returned first.
  auto detached = m.stmts->Exec("DETACH aside");
  if (!done) {
    // The body may have set replica before it failed, and a device that has not joined has none.
    m.replica.clear();
    return done;
  }
  ARBO_TRY(detached);
  ARBO_TRY_ASSIGN(auto stored, m.meta("replica"));
  if (!stored) return Fail("the sync tables are damaged");
  m.replica = *stored;
  m.joined = true;
  return {};
}

// Drops the whole log along with operations not yet written and the settings, which live in
// sync_meta. The rows of graph.db stay as they are.
Status Engine::Leave() {
  auto& m = *impl_;
  if (!m.joined) return {};
  ARBO_TRY(m.inTx([&]() -> Status {
    for (auto sql : kDrops) ARBO_TRY(m.stmts->Exec(sql));
    return {};
  }));
  // Changed only after the commit, so after a failure the engine still counts as joined.
  m.joined = false;
  m.replica.clear();
  return {};
}

// Gives this device a new replica identifier. Operations up to "written" stay under the old one,
// since files may already hold them; later ones move to the new one, numbered from 1. Say seq is
// 12 and written 9: operations 10 to 12 become 1 to 3 of the new replica.
Status Engine::NewIdentity() {
  auto& m = *impl_;
  if (!m.joined) return Fail("this device has not joined a folder");
  std::string fresh = newReplica();
  ARBO_TRY(m.inTx([&]() -> Status {
    ARBO_TRY_ASSIGN(int64_t written, m.metaNumber("written"));
    std::vector<SyncOp> ops;
    {
      // The operations are read in full, and the query ends with this block, before the same rows
      // are deleted.
      ARBO_TRY_ASSIGN(auto q, m.stmts->Run("SELECT op FROM history.sync_ops WHERE replica = ? AND "
                                           "seq > ? ORDER BY seq",
                                           {std::string_view(m.replica), written}));
      while (true) {
        ARBO_TRY_ASSIGN(auto row, q.Next());
        if (!row) break;
        auto op = db::DecodeOpLine(q.TextView(0));
        if (!op) return Fail("the sync tables are damaged: " + op.error().msg);
        ops.push_back(std::move(*op));
      }
    }
    ARBO_TRY(m.stmts->Exec("DELETE FROM history.sync_ops WHERE replica = ? AND seq > ?",
                           {std::string_view(m.replica), written}));
    // Those operations come back under other places and identifiers.
    ARBO_TRY(DropKept(*m.stmts));
    // The tasks those operations created take identifiers of the new replica.
    std::map<std::string, std::string> renamed;
    int64_t nextNode = 0;
    for (const auto& op : ops) {
      if (op.kind == SyncOp::Kind::New) {
        // Numbers follow the order of creation: the first New becomes fresh.1, whatever number it
        // had before.
        renamed[op.node] = fmt::format("{}.{}", fresh, ++nextNode);
      }
    }
    // An identifier not in the map stays, such as a date or a task from an operation already
    // written.
    auto gid = [&](std::string& g) {
      if (auto it = renamed.find(g); it != renamed.end()) g = it->second;
    };
    // An operation can name a task in node, dest or set, so all three are renamed; one left out
    // would point at a task no replica creates.
    for (auto& op : ops) {
      gid(op.node);
      gid(op.dest);
      for (auto& g : op.set) gid(g);
    }
    // Local rows keep their numbers and only the identifier changes. sync_gone is renamed too, so
    // that removed rows still match their operations.
    for (const auto& [old, now] : renamed) {
      for (auto sql : {"UPDATE history.sync_ids SET gid = ? WHERE gid = ?",
                       "UPDATE history.sync_gone SET gid = ? WHERE gid = ?"}) {
        ARBO_TRY(m.stmts->Exec(sql, {std::string_view(now), std::string_view(old)}));
      }
    }
    // From here on the old identifier is like any other replica's, held up to the last operation
    // written.
    ARBO_TRY(
        m.stmts->Exec("INSERT OR REPLACE INTO history.sync_replicas (replica, seen) VALUES (?, ?)",
                      {std::string_view(m.replica), written}));
    int64_t seq = 0;
    for (auto& op : ops) {
      // The times are kept, so the moved operations hold their place among those of other
      // replicas, except where a tie is decided by the replica name.
      op.seq = ++seq;
      const std::string line = db::EncodeOpLine(op);
      ARBO_TRY(m.stmts->Exec(
          "INSERT INTO history.sync_ops (replica, seq, lamport, op) VALUES (?, ?, ?, ?)",
          {std::string_view(fresh), op.seq, op.lamport, std::string_view(line)}));
    }
    ARBO_TRY(m.setMeta("replica", fresh));
    ARBO_TRY(m.setMetaNumber("seq", seq));
    // Nothing has been written under the new name yet. With merged at 0, any operation moved makes
    // the next Receive merge again.
    ARBO_TRY(m.setMetaNumber("written", 0));
    ARBO_TRY(m.setMetaNumber("merged", 0));
    return m.setMetaNumber("node", nextNode);
  }));
  // Follows the commit, so after a failure the old identifier stays in use.
  m.replica = fresh;
  return {};
}

const std::string& Engine::Replica() const { return impl_->replica; }

Result<std::map<std::string, int64_t>> Engine::Seen() {
  std::map<std::string, int64_t> seen;
  if (!impl_->joined) return seen;
  ARBO_TRY_ASSIGN(auto q, impl_->stmts->Run("SELECT replica, seen FROM history.sync_replicas"));
  while (true) {
    ARBO_TRY_ASSIGN(auto row, q.Next());
    if (!row) break;
    seen[q.Text(0)] = q.Int64(1);
  }
  // This replica's own entry comes from its counter, since Receive skips own files and so adds no
  // row for them.
  ARBO_TRY_ASSIGN(seen[impl_->replica], impl_->metaNumber("seq"));
  return seen;
}

Result<int64_t> Engine::Unsent() {
  if (!impl_->joined) return 0;
  ARBO_TRY_ASSIGN(int64_t seq, impl_->metaNumber("seq"));
  ARBO_TRY_ASSIGN(int64_t written, impl_->metaNumber("written"));
  // With seq 12 and written 9, three operations wait. Edits of graph.db that catchUp has not
  // recorded yet are not counted.
  return seq - written;
}

Result<bool> Engine::MergePending() {
  auto& m = *impl_;
  if (!m.joined) return false;
  ARBO_TRY_ASSIGN(int64_t seq, m.metaNumber("seq"));
  ARBO_TRY_ASSIGN(int64_t merged, m.metaNumber("merged"));
  // The cheap test comes first: own operations recorded since the last merge settle the answer
  // without a look at the file's counter.
  if (seq != merged) return true;
  // One read transaction, so that both counters belong to the same moment. Nothing is written, so
  // a rollback ends it.
  ARBO_TRY(m.stmts->Exec("BEGIN"));
  auto counter = db::ReadChangeCounter(m.conn.get());
  // If reading the counter failed, known is a mere filler; the error of counter is returned before
  // known is looked at.
  auto known = counter ? m.meta("counter") : Result<std::optional<std::string>>();
  m.rollback();
  if (!counter) return std::unexpected(counter.error());
  if (!known) return std::unexpected(known.error());
  // Without a stored counter there is nothing to compare with, so a merge counts as pending.
  return !*known || **known != fmt::format("{}", *counter);
}

// Records local edits, then packs the operations after "written" into one file, or gives nullopt
// when there are none. It does not move "written" itself: until the caller calls MarkWritten, the
// next call starts at the same operation.
Result<std::optional<Outgoing>> Engine::TakeOutgoing(size_t maxBytes) {
  auto& m = *impl_;
  if (!m.joined) return std::optional<Outgoing>();
  // The catch-up writes history.db alone.
  ARBO_TRY(m.inHistoryTx([&]() -> Status {
    ARBO_TRY(m.catchUp());
    return {};
  }));
  ARBO_TRY_ASSIGN(int64_t written, m.metaNumber("written"));
  OpsFile file;
  file.replica = m.replica;
  size_t bytes = 0;
  ARBO_TRY_ASSIGN(auto q, m.stmts->Run("SELECT op FROM history.sync_ops WHERE replica = ? AND "
                                       "seq > ? ORDER BY seq",
                                       {std::string_view(m.replica), written}));
  // Keeps the file within the number of operations Decode accepts; the rest waits for the next
  // call.
  while (static_cast<int64_t>(file.ops.size()) < kMaxOps) {
    ARBO_TRY_ASSIGN(auto row, q.Next());
    if (!row) break;
    // The first operation is taken even if it exceeds maxBytes, or it would block all later ones.
    // With maxBytes 1000 and 800 bytes gathered, a line of 71 still fits (800 + 71 + 1 + 128 =
    // 1000) and one of 72 does not.
    const auto line = q.TextView(0);
    // Room for the head and the end line besides.
    if (!file.ops.empty() && bytes + line.size() + 1 + 128 > maxBytes) break;
    auto op = db::DecodeOpLine(line);
    if (!op) return Fail("the sync tables are damaged: " + op.error().msg);
    bytes += line.size() + 1;
    file.ops.push_back(std::move(*op));
  }
  if (file.ops.empty()) return std::optional<Outgoing>();
  file.first = file.ops.front().seq;
  file.last = file.ops.back().seq;
  return std::optional<Outgoing>(Outgoing{m.replica, file.first, file.last, Encode(file)});
}

Result<std::optional<Outgoing>> Engine::Encoded(int64_t first, int64_t last) {
  auto& m = *impl_;
  // The order of the tests matters: with first at least 1 and last not below it, the subtraction
  // cannot overflow.
  if (!m.joined || first < 1 || last < first || last - first + 1 > kMaxOps) {
    return std::optional<Outgoing>();
  }
  OpsFile file{m.replica, first, last, {}};
  ARBO_TRY_ASSIGN(auto q, m.stmts->Run("SELECT op FROM history.sync_ops WHERE replica = ? AND "
                                       "seq BETWEEN ? AND ? ORDER BY seq",
                                       {std::string_view(m.replica), first, last}));
  while (true) {
    ARBO_TRY_ASSIGN(auto row, q.Next());
    if (!row) break;
    auto op = db::DecodeOpLine(q.TextView(0));
    if (!op) return Fail("the sync tables are damaged: " + op.error().msg);
    file.ops.push_back(std::move(*op));
  }
  // If an operation in the range is not held, no file is made, since Decode refuses one with a
  // gap.
  if (static_cast<int64_t>(file.ops.size()) != last - first + 1) return std::optional<Outgoing>();
  return std::optional<Outgoing>(Outgoing{m.replica, first, last, Encode(file)});
}

Status Engine::MarkWritten(int64_t last) {
  auto& m = *impl_;
  if (!m.joined) return {};
  return m.inHistoryTx([&]() -> Status {
    ARBO_TRY_ASSIGN(int64_t seq, m.metaNumber("seq"));
    ARBO_TRY_ASSIGN(int64_t written, m.metaNumber("written"));
    // The mark moves neither backwards nor past what exists. With written 5 and seq 9, a last of 3
    // gives 5, 7 gives 7 and 20 gives 9.
    return m.setMetaNumber("written", std::clamp(last, written, seq));
  });
}

Status Engine::MarkReported(std::span<const std::pair<std::string, int64_t>> ops) {
  auto& m = *impl_;
  if (!m.joined || ops.empty()) return {};
  return m.inHistoryTx([&]() -> Status {
    for (const auto& [replica, seq] : ops) {
      // Marks every line of that operation, as one operation can have several refusals.
      ARBO_TRY(m.stmts->Exec(
          "UPDATE history.sync_refused SET reported = 1 WHERE replica = ? AND seq = ?",
          {std::string_view(replica), seq}));
    }
    return {};
  });
}

Result<bool> Engine::Unreported() {
  if (!impl_->joined) return false;
  ARBO_TRY_ASSIGN(
      auto q, impl_->stmts->Run("SELECT 1 FROM history.sync_refused WHERE reported = 0 LIMIT 1"));
  return q.Next();
}

// Decodes the files first, then does the rest in one transaction: record local edits, store the
// new operations, replay, write graph.db and bring the refusals up to date. A damaged file is
// named in the report and does not hold up the others.
Result<Report> Engine::Receive(std::span<const Incoming> files, bool markReported) {
  auto& m = *impl_;
  Report report;
  if (!m.joined) return Fail("this device has not joined a folder");
  // Every file whole, before anything is applied.
  std::vector<OpsFile> decoded;
  for (const auto& f : files) {
    auto file = Decode(f.bytes);
    if (!file) {
      report.damaged.push_back(fmt::format("{}: {}", f.source, file.error().msg));
      continue;
    }
    // Operations of this replica come from its own log, so a file of its own adds nothing.
    if (file->replica == m.replica) continue;  // this device's own
    decoded.push_back(std::move(*file));
  }

  // The refusals not yet reported, by replica and sequence number.
  auto reportPending = [&]() -> Status {
    ARBO_TRY_ASSIGN(auto q, m.stmts->Run("SELECT replica, seq, line FROM history.sync_refused "
                                         "WHERE reported = 0"));
    std::vector<std::tuple<std::string, int64_t, std::string>> pending;
    while (true) {
      ARBO_TRY_ASSIGN(auto row, q.Next());
      if (!row) break;
      pending.emplace_back(q.Text(0), q.Int64(1), q.Text(2));
    }
    for (const auto& [replica, seq, line] : pending) {
      report.refused.push_back(line);
      // Successive lines of the same operation give one entry in refusedOps, though each line is
      // reported.
      if (report.refusedOps.empty() || report.refusedOps.back() != std::pair(replica, seq)) {
        report.refusedOps.emplace_back(replica, seq);
      }
    }
    // Otherwise the lines stay pending and are reported again, until the caller passes refusedOps
    // to MarkReported.
    if (markReported) {
      ARBO_TRY(m.stmts->Exec("UPDATE history.sync_refused SET reported = 1 WHERE reported = 0"));
    }
    return {};
  };
  ARBO_TRY(m.inTx([&]() -> Status {
    // Must run before the received operations are stored. Compared with a state that already held
    // them, graph.db would seem to have undone them, and that would be recorded as local edits.
    ARBO_TRY_ASSIGN(bool caught, m.catchUp());
    // Read after catchUp, which may have moved the clock.
    ARBO_TRY_ASSIGN(int64_t clock, m.metaNumber("clock"));
    ARBO_TRY_ASSIGN(auto kept, KeptPlace(*m.stmts));
    bool keptStale = false;  // an operation new here sorts inside the kept state
    std::set<std::string> touched;
    for (const auto& file : decoded) {
      for (const auto& op : file.ops) {
        ARBO_TRY(
            m.stmts->Exec("INSERT OR IGNORE INTO history.sync_ops (replica, seq, lamport, "
                          "op) VALUES (?, ?, ?, ?)",
                          {std::string_view(file.replica), op.seq, op.lamport,
                           std::string_view(db::EncodeOpLine(op))}));
        // An operation already held is ignored by the insert and changes no row, so a file
        // received twice counts once.
        if (m.stmts->Changes() > 0) {
          ++report.received;
          ++report.receivedFrom[file.replica];
          // The clock follows the highest time seen. With clock 20 and an operation at 35, the
          // next own operation gets 36 and sorts after it.
          clock = std::max(clock, op.lamport);
          // A merge reads only operations after the kept place, so one that sorts before it would
          // be missed. The kept state is then dropped and the next merge replays everything.
          if (kept && !After(op.lamport, file.replica, *kept)) keptStale = true;
        }
      }
      touched.insert(file.replica);
    }
    ARBO_TRY(m.setMetaNumber("clock", clock));
    if (keptStale) ARBO_TRY(DropKept(*m.stmts));
    // What is held of each replica without a gap.
    for (const auto& replica : touched) {
      ARBO_TRY_ASSIGN(auto q, m.stmts->Run("SELECT seq FROM history.sync_ops WHERE replica = ? "
                                           "ORDER BY seq",
                                           {std::string_view(replica)}));
      // Counts from 1 to the first gap: with 1, 2 and 4 held, seen is 2, so number 3 still shows
      // as missing.
      int64_t seen = 0;
      while (true) {
        ARBO_TRY_ASSIGN(auto row, q.Next());
        if (!row || q.Int64(0) != seen + 1) break;
        ++seen;
      }
      ARBO_TRY(m.stmts->Exec(
          "INSERT OR REPLACE INTO history.sync_replicas (replica, seen) VALUES (?, ?)",
          {std::string_view(replica), seen}));
    }
    ARBO_TRY_ASSIGN(int64_t seq, m.metaNumber("seq"));
    ARBO_TRY_ASSIGN(int64_t merged, m.metaNumber("merged"));
    // With nothing received, no local edit and no own operation waiting, the state cannot have
    // changed and the replay is skipped. Refusals from earlier runs are still reported.
    if (report.received == 0 && !caught && seq == merged) return reportPending();

    ARBO_TRY_ASSIGN(auto replay, m.merge(true));
    const State& state = replay.state;
    report.replayed = replay.replayed;
    // The rows as they are now, which WriteState takes along with the merged state.
    ARBO_TRY_ASSIGN(auto graph, ReadLocal(*m.stmts));
    ARBO_TRY_ASSIGN(int64_t counter, db::ReadChangeCounter(m.conn.get()));
    ARBO_TRY_ASSIGN(report.changed, WriteState(*m.stmts, state, graph));
    if (report.changed) {
      // The commit raises the file's change counter by one, and the stored value must match it, or
      // the next catchUp would take this merge for an outside edit. The counter has 32 bits, so
      // 4294967295 is followed by 0.
      counter = (counter + 1) & 0xffffffff;
      // The history stays bound to the file as the commit leaves it.
      ARBO_TRY_ASSIGN(auto anchor, db::ReadAnchor(*m.stmts));
      ARBO_TRY(db::StoreBinding(*m.stmts, db::GraphMark{counter, std::move(anchor)}));
    }
    ARBO_TRY(m.setMetaNumber("counter", counter));
    // Own operations up to seq are now part of graph.db, which is what MergePending asks about.
    ARBO_TRY(m.setMetaNumber("merged", seq));

    // The refusals as they stand now, each with whether its line was
    // reported; the new ones are reported. Those of operations not replayed
    // (in the kept state) stand as they were.
    std::set<std::tuple<std::string, int64_t, std::string>> before;
    {
      ARBO_TRY_ASSIGN(auto q, m.stmts->Run("SELECT replica, seq, line FROM history.sync_refused"));
      while (true) {
        ARBO_TRY_ASSIGN(auto row, q.Next());
        if (!row) break;
        before.emplace(q.Text(0), q.Int64(1), q.Text(2));
      }
    }
    std::set<std::tuple<std::string, int64_t, std::string>> now;
    for (const auto& r : replay.refusals) {
      const auto key = std::make_tuple(r.replica, r.seq, r.line);
      // Skips a line repeated within this replay and one already in the table, whose reported mark
      // must survive.
      if (!now.insert(key).second || before.count(key) != 0) continue;
      ARBO_TRY(
          m.stmts->Exec("INSERT INTO history.sync_refused (replica, seq, line, reported) "
                        "VALUES (?, ?, ?, 0)",
                        {std::string_view(r.replica), r.seq, std::string_view(r.line)}));
    }
    for (const auto& key : before) {
      if (now.count(key) != 0) continue;
      // Suppose the kept state reaches time 50 and a refused operation has time 40. It was not
      // replayed, so its absence from now says nothing and its row stays.
      if (!replay.whole && replay.replayedOps.count({std::get<0>(key), std::get<1>(key)}) == 0) {
        continue;
      }
      // The operation was replayed without this refusal, as can happen when one that sorts before
      // it has arrived since.
      ARBO_TRY(m.stmts->Exec(
          "DELETE FROM history.sync_refused WHERE replica = ? AND seq = ? AND line = ?",
          {std::string_view(std::get<0>(key)), std::get<1>(key),
           std::string_view(std::get<2>(key))}));
    }
    return reportPending();
  }));
  return report;
}

Result<std::optional<std::string>> Engine::GetSetting(std::string_view key) {
  if (!impl_->joined) return std::optional<std::string>();
  // The prefix keeps settings apart from the engine's own keys: a setting named clock is stored as
  // setting:clock.
  return impl_->meta(fmt::format("setting:{}", key));
}

Status Engine::SetSetting(std::string_view key, std::string_view value) {
  if (!impl_->joined) return Fail("this device has not joined a folder");
  const std::string k = fmt::format("setting:{}", key);
  return impl_->inHistoryTx([&]() -> Status { return impl_->setMeta(k, value); });
}

namespace {

// '|' separates the fields and a newline the lines, so neither may appear raw: a|b becomes a\x7cb.
// The backslash is escaped too, which keeps the result unambiguous. Bytes above 0x7f pass
// unchanged.
std::string escaped(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '|') {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

// Describes the graph as sorted text, one line per node and link. On a joined device nodes go by
// their shared identifiers instead of local numbers, so the texts of two devices can be compared
// directly. The file is opened read-only.
Result<std::string> LogicalState(const std::string& configDir) {
  const std::string graphFile = configDir + "/graph.db";
  const std::string historyFile = configDir + "/history.db";
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(graphFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, Closer> conn(raw);
  if (rc != SQLITE_OK) return std::unexpected(Error::FromSqlite(raw, rc));
  sqlite3_busy_timeout(raw, kLockWaitMs);
  db::StatementCache stmts(raw);
  // The lambda gives every early return the same exit, so the statements are cleared below before
  // the connection closes.
  Result<std::string> text = [&]() -> Result<std::string> {
    bool joined = false;
    if (exists(historyFile)) {
      ARBO_TRY(stmts.Exec("ATTACH ? AS history", {std::string_view(historyFile)}));
      ARBO_TRY_ASSIGN(joined, db::SyncJoined(stmts));
    }
    // One read transaction, so that nodes and links come from the same moment.
    ARBO_TRY(stmts.Exec("BEGIN"));
    LocalGraph graph;
    if (joined) {
      ARBO_TRY_ASSIGN(graph, ReadLocal(stmts));
    } else {
      // Without the map: every node by its local number.
      ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT node_id, node_name, node_alias, node_created, "
                                        "node_completed FROM nodes"));
      while (true) {
        ARBO_TRY_ASSIGN(auto row, q.Next());
        if (!row) break;
        graph.rows.push_back(LocalGraph::Row{
            q.Int64(0), q.Text(1), q.Text(2), q.Int64(3),
            q.Type(4) == SQLITE_NULL ? std::nullopt : std::optional<int64_t>(q.Int64(4))});
      }
      ARBO_TRY_ASSIGN(auto l, stmts.Run("SELECT origin_id, dest_id FROM links"));
      while (true) {
        ARBO_TRY_ASSIGN(auto row, l.Next());
        if (!row) break;
        graph.links.emplace_back(l.Int64(0), l.Int64(1));
      }
    }
    (void)stmts.Exec("ROLLBACK");
    auto name = [&](int64_t id) {
      // A row without a shared identifier falls back to its local number; without the map that is
      // every row.
      auto it = graph.gidOf.find(id);
      return it != graph.gidOf.end() ? it->second : fmt::format("local:{}", id);
    };
    std::vector<std::string> lines;
    for (const auto& r : graph.rows) {
      lines.push_back(fmt::format("node {}|{}|{}|{}|{}", name(r.id), escaped(r.name),
                                  escaped(r.alias), r.created,
                                  r.completed ? fmt::format("{}", *r.completed) : "-"));
    }
    for (const auto& [o, d] : graph.links)
      lines.push_back(fmt::format("link {}|{}", name(o), name(d)));
    // Sorting makes the text independent of the order in which the rows were read.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) {
      out += line;
      out += '\n';
    }
    return out;
  }();
  stmts.Clear();
  return text;
}

// A device that has not joined has no sync tables to read, so it gives an empty list.
Result<std::vector<std::string>> Refusals(const std::string& configDir) {
  ARBO_TRY_ASSIGN(auto engine, Engine::Open(configDir));
  std::vector<std::string> lines;
  if (!engine->Joined()) return lines;
  return engine->RefusalLines();
}

Result<std::vector<std::string>> Engine::RefusalLines() {
  std::vector<Refusal> refusals;
  ARBO_TRY(impl_->stmts->Exec("BEGIN"));
  // Replays the whole log from the empty state instead of reading sync_refused, so the lines
  // include those already reported and do not depend on a kept state.
  auto state = impl_->replayAll(refusals);
  // Ends the read transaction before the result is checked, so an error does not leave it open.
  impl_->rollback();
  if (!state) return std::unexpected(state.error());
  std::vector<std::string> lines;
  for (auto& r : refusals) lines.push_back(std::move(r.line));
  return lines;
}

}  // namespace syncing
