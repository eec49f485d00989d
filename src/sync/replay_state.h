// The merged state kept from one merge to the next.
//
// A merge replays every operation held in the total order (replay.h). When
// the operations that arrived since a merge all sort after every operation
// that merge had (the usual case: devices that sync often see each other's
// clocks, and this device's own operations always come last), the state of
// that merge, plus those operations replayed on top of it, is the state of
// a replay from the empty one. Kept in history.db, it saves the next merge
// the replay of everything.
//
// The kept state names the place in the order of the last operation it
// holds. It stays good only while every operation held that does not sort
// after that place is in it: whoever stores an operation that sorts at or
// before the place, or takes back or changes a held one, drops it (Drop).
// Replay's rules are those of the kept state: kVersion changes with them
// (a state kept by other rules is not used).
//
// The state is stored as one blob of a table of its own, sync_state, beside
// a mark that it is good; a blob that does not read back whole (damaged,
// another version) counts as no state kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "sync/replay.h"

struct sqlite3;

namespace db {
class StatementCache;
}

namespace syncing {

inline constexpr int64_t kKeptStateVersion = 1;

struct KeptState {
  State state;
  Position last;     // the place of the last operation in it
  int64_t held = 0;  // the number of operations replayed into it
};

// The state as bytes, and back; none when the bytes are not a whole state
// of this version.
std::string EncodeState(const KeptState& kept);
std::optional<KeptState> DecodeState(std::string_view bytes);

// In the open transaction, on the connection where history.db is attached
// as "history":
// The place of the kept state's last operation (cheap: the state is not
// read); none when no state is kept.
[[nodiscard]] db::Result<std::optional<Position>> KeptPlace(db::StatementCache& stmts);
// The kept state; none when none is kept or it does not read back whole.
[[nodiscard]] db::Result<std::optional<KeptState>> LoadKept(sqlite3* conn,
                                                            db::StatementCache& stmts);
// Keeps the state, in place of the one kept before.
[[nodiscard]] db::Status StoreKept(sqlite3* conn, db::StatementCache& stmts, const KeptState& kept);
// Forgets the kept state.
[[nodiscard]] db::Status DropKept(db::StatementCache& stmts);

}  // namespace syncing
