// Sync across devices: the engine that merges this device's changes with
// those of others, through files that every device writes only of its own.
//
// A device that has joined a folder (Join) has a random replica identifier
// and records, in the same transaction as every change and its history
// record, the change as operations (intents: node created, renamed, alias
// set, checked, linked, removed, ...; db/intents.h), each with a Lamport
// time and this replica's next sequence number. Nodes are known across
// devices by global identifiers (the creating replica and a counter; a day
// by its date; a link by its two ends), mapped to the local numbers of
// graph.db in history.db, the only file besides graph.db that sync writes.
//
// TakeOutgoing hands the transport this device's operations not yet
// written, encoded (encoding.h); Receive takes whole files from other
// devices, validates each whole (a damaged one is reported and none of it
// applied), and merges: every operation held is put in one total order
// (Lamport time, then replica), replayed from the empty state with each
// operation judged at its place by the link rules (a refused one is
// reported once, the same on every device), and the result written to
// graph.db in one transaction. The state is so a function of the set of
// operations alone: devices that hold the same operations hold the same
// logical state (LogicalState). When every operation new since a merge
// sorts after all that merge held, the merge goes on from the state that
// one kept (replay_state.h) instead: the same state, without replaying
// everything.
//
// A change stored without its record (the history could not be written) is
// caught up at the next TakeOutgoing or Receive: graph.db is compared with
// the replayed state and the difference recorded as new operations, so that
// it is sent instead of overwritten. Joining records every existing node and
// link that way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/reference_paths.h"
#include "sync/encoding.h"

namespace syncing {

using db::Error;
using db::Result;
using db::Status;

// This device's operations first..last (sequence numbers), encoded.
struct Outgoing {
  std::string replica;
  int64_t first = 0;
  int64_t last = 0;
  std::string bytes;
};

// One whole file read from the folder; source names it in reports.
struct Incoming {
  std::string source;
  std::string bytes;
};

// What a Receive did. Each line is one sentence without a newline.
struct Report {
  std::vector<std::string> damaged;  // "SOURCE: why", files of which nothing was applied
  std::vector<std::string> refused;  // operations refused or lost to a removal, each once
  std::vector<std::pair<std::string, int64_t>> refusedOps;  // theirs: replica, sequence number
  int64_t received = 0;                                     // operations new to this device
  std::map<std::string, int64_t> receivedFrom;              // of them, by replica
  bool changed = false;                                     // graph.db was written
  int64_t replayed = 0;  // operations the merge replayed: all, or those after the kept state
};

// How merges replay; tests choose, the program takes the defaults.
struct Options {
  // Every merge replays every operation held from the empty state and keeps
  // no state: the reference form of the merge (the routed build's).
  bool replayAll = db::kReferencePaths;
  // A merge keeps its state for the next ones (sync/replay_state.h) when
  // the operations it replayed number at least this share of the state's
  // nodes: storing the state costs about what replaying that many does.
  double keepShare = 0.25;
};

class Engine {
 public:
  // Opens graph.db (which must exist) and history.db in the configuration
  // folder, reading only: nothing is created before Join. For tests, the
  // environment may ask for the reference form of the merge
  // (ARBO_SYNC_REPLAY_ALL=1: Options::replayAll).
  [[nodiscard]] static Result<std::unique_ptr<Engine>> Open(const std::string& configDir,
                                                            Options options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Whether this device has joined (its sync tables exist).
  bool Joined() const;
  // Makes the replica identifier and the tables, and records every node
  // and link of graph.db as operations, in one transaction. Nothing when
  // joined already. For tests, the identifier may be given in the
  // environment (ARBO_SYNC_REPLICA, 16 lower-case hex digits).
  [[nodiscard]] Status Join();
  // Joins again from the sync state that a history kept aside took along
  // (rejoin.h): the tables come back from keptAside with everything they
  // held (the replica, the operations, the transport's settings), the rows
  // of graph.db that stand for known tasks take the merged state at the next
  // Receive, and the others are recorded as new tasks. keptAside is marked
  // so that no later join takes it again. Nothing when joined already.
  [[nodiscard]] Status Rejoin(const std::string& keptAside);
  // Drops the sync tables: the device stops recording and forgets the
  // other devices' operations. Its history stays.
  [[nodiscard]] Status Leave();

  // Gives this device a new replica identifier (a configuration folder
  // copied to another machine): its operations not yet written are issued
  // again under it, the tasks they created with identifiers of the new
  // replica; those written stay the old replica's, as the other devices
  // hold them.
  [[nodiscard]] Status NewIdentity();

  // This device's replica identifier (16 lower-case hex digits); empty
  // before Join.
  const std::string& Replica() const;
  // For each replica whose operations are held (this one's included), the
  // highest sequence number held: a file whose last is not above it
  // brings nothing new. Cheap: graph.db is not read.
  [[nodiscard]] Result<std::map<std::string, int64_t>> Seen();
  // The number of this device's operations not yet written (MarkWritten).
  [[nodiscard]] Result<int64_t> Unsent();

  // Whether Receive has work even without new files: operations recorded
  // here since the last merge, or a change stored without its record. Cheap.
  [[nodiscard]] Result<bool> MergePending();

  // Catches up changes stored without their record (cheap when there are
  // none: graph.db's change counter tells), then gives this device's
  // operations after the last one written, from the first one not written,
  // as many as fit in maxBytes (at least one); none when all are written.
  // The same range always encodes to the same bytes.
  [[nodiscard]] Result<std::optional<Outgoing>> TakeOutgoing(size_t maxBytes = kMaxFileBytes);
  // This device's operations first..last encoded again, the same bytes as
  // TakeOutgoing gave them (a file lost from the folder, written anew);
  // none when they are not all held.
  [[nodiscard]] Result<std::optional<Outgoing>> Encoded(int64_t first, int64_t last);
  // The transport has written the operations up to `last` for good.
  [[nodiscard]] Status MarkWritten(int64_t last);

  // Validates every file, stores the operations new to this device and
  // merges them into graph.db, in one transaction. A damaged file is
  // reported in Report::damaged and none of it applied; files that bring
  // nothing new cost only their validation.
  // With markReported false, the refusals count as reported only once
  // MarkReported is called with them (after their lines were written: a run
  // killed before reports them again).
  [[nodiscard]] Result<Report> Receive(std::span<const Incoming> files, bool markReported = true);
  [[nodiscard]] Status MarkReported(std::span<const std::pair<std::string, int64_t>> ops);
  // Whether refusals wait for their report (a run killed before it wrote
  // their lines): the next Receive reports them, even with nothing new. Cheap.
  [[nodiscard]] Result<bool> Unreported();

  // The transport's own state, kept in the sync tables (gone with Leave).
  [[nodiscard]] Result<std::optional<std::string>> GetSetting(std::string_view key);
  [[nodiscard]] Status SetSetting(std::string_view key, std::string_view value);

  // Refusals (below) of this device.
  [[nodiscard]] Result<std::vector<std::string>> RefusalLines();

 private:
  struct Impl;
  explicit Engine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The logical state of the configuration folder's graph.db, as canonical
// text: one line per node by global identifier (name, alias, creation and
// completion times), one per link by its ends, ordered; equal on devices
// that hold the same operations once each has merged them. A node not yet
// known by a global identifier (recorded, not yet merged) is shown by its
// local number.
[[nodiscard]] Result<std::string> LogicalState(const std::string& configDir);

// The report line of every operation that the merged order refuses or
// loses as the operations held stand, in that order (as Receive reports
// them, when they first arise); none on a device that has not joined.
[[nodiscard]] Result<std::vector<std::string>> Refusals(const std::string& configDir);

}  // namespace syncing
