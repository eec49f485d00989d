// Sync's record of changes as intents, kept in history.db beside the
// history once the device has joined a folder (sync/engine.h).
//
// Every recorded write transaction stores, in the same transaction as the
// change and its history record, what the change meant as operations:
//
//   day  DATE CREATED           a date node (known by its date)
//   new  GID CREATED NAME       a task, GID = REPLICA.COUNTER; a task removed
//                               and put back by undo (or redo) is made again
//                               under the identifier it had
//   name GID NAME               renamed
//   alias GID ALIAS / unalias GID
//   check GID TIME / uncheck GID  with everything below it, as `check` does
//   state GID TIME|-            one node's completion set as it stands (the
//                               inverse of a check that undo takes back, a
//                               change caught up, or a node an import made
//                               completed): nothing below it changes
//   link GID GID / unlink GID GID  origin, then destination
//   rm GID...                   the explicit set of nodes removed
//
// Completion that a parent takes from its children is never recorded:
// every device derives it. Each operation takes this replica's next
// sequence number and a Lamport time one above every time this device has
// recorded or seen.
//
// Tables (created by Join, dropped by Leave; none on a device that never
// joined, which so pays nothing):
//   sync_meta (key, value)                 replica, clock, counters, settings
//   sync_ids  (local_id, gid)              graph.db's numbers <-> global ids
//   sync_ops  (replica, seq, lamport, op)  every operation held, own included
//   sync_gone (local_id, gid, created)     the identifiers of rows removed here,
//                                          for an undo that puts a row back
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/error.h"

namespace db {

class StatementCache;

struct SyncOp {
  enum class Kind { Day, New, Name, Alias, Unalias, Check, Uncheck, State, Link, Unlink, Remove };
  int64_t seq = 0;
  int64_t lamport = 0;
  Kind kind = Kind::New;
  std::string node;              // the node; a link's origin
  std::string dest;              // a link's destination
  std::string text;              // a name or an alias
  std::optional<int64_t> time;   // creation (Day, New), completion (Check, State)
  std::vector<std::string> set;  // Remove: the nodes removed

  bool operator==(const SyncOp&) const = default;
};

// An operation of the kind on the node (and dest, text, time as it takes).
inline SyncOp MakeOp(SyncOp::Kind kind, std::string node, std::string dest = {},
                     std::string text = {}, std::optional<int64_t> time = {}) {
  SyncOp op;
  op.kind = kind;
  op.node = std::move(node);
  op.dest = std::move(dest);
  op.text = std::move(text);
  op.time = time;
  return op;
}

// "SEQ LAMPORT KIND ARGS": texts escaped so that a line holds no space,
// control byte or backslash of its own.
[[nodiscard]] std::string EncodeOpLine(const SyncOp& op);
// The operation of one line, every field checked (identifiers, names and
// aliases as the name rules allow, times, bounds); a reason otherwise.
[[nodiscard]] Result<SyncOp> DecodeOpLine(std::string_view line);

// Whether text is a replica identifier, a task's global identifier, or a
// day's (a date name).
bool IsReplicaId(std::string_view text);
bool IsNodeGid(std::string_view text);

// What the transaction meant beyond its rows: the nodes checked or
// unchecked as such (the others' completion changes derive from them), or,
// for a change without intents of its own (undo and redo), that every
// completion change is recorded as a `state` and that a row inserted under
// the number and creation time of a row removed here is that node again.
struct IntentHints {
  std::vector<std::pair<int64_t, std::optional<int64_t>>> checks;  // local id, time (none: uncheck)
  bool explicitStates = false;
};

// Whether the attached history holds the sync tables: the device joined.
[[nodiscard]] Result<bool> SyncJoined(StatementCache& stmts);

// For an undo about to put back the row `id` created at `created`, which a
// change of this device removed: the local number under which that node is
// in graph.db again (a sync's merge made it again: another device took its
// removal back), or none. None on a device that never joined.
[[nodiscard]] Result<std::optional<int64_t>> RemovedNodeIsBack(StatementCache& stmts, int64_t id,
                                                               int64_t created);

// Records the changeset's intents in the attached history, inside the open
// transaction, when the device joined; nothing otherwise. counterAfter is
// graph.db's change counter as the transaction's commit leaves it.
[[nodiscard]] Status RecordIntents(StatementCache& stmts, const void* changeset, int size,
                                   const IntentHints& hints, int64_t counterAfter);

}  // namespace db
