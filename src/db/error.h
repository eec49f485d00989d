// Errors of the storage layer.
//
// An Error is either a plain message (from the storage layer itself or from
// the task graph model, passed on unchanged) or SQLite's error record: the
// primary and extended result codes, the operating system's error number and
// SQLite's message. A plain message may say that the file itself is damaged
// (Damage): it holds a row or a link that its rules forbid.
#pragma once

#include <expected>
#include <string>

#include "multitree/error.h"

struct sqlite3;

namespace db {

// What a failure says of the file, beyond SQLite's codes.
enum class Damage {
  kNone,
  // A row that the schema does not allow: "invalid node record in DB (%d)".
  kRecord,
  // A stored link that the multitree rules refuse: "invalid multitree link in
  // DB (%d->%d): %v". The file breaks the rules, which no command can mend:
  // the run ends with status 2 (EndOnBrokenRule), once a command that lists
  // what loaded before has written it.
  kBrokenRule,
};

struct Error {
  std::string msg;
  Damage damage = Damage::kNone;  // the message (for SQLite, its message for the failure)
  int code = 0;                   // SQLite's primary result code; 0 for plain messages
  int extended_code = 0;          // SQLite's extended result code
  int os_errno = 0;               // set only for SQLite's cannot-open and I/O failures

  Error() = default;
  explicit Error(std::string m) : msg(std::move(m)) {}
  Error(const multitree::Error& e) : msg(e.msg) {}  // NOLINT: passed on unchanged

  // The error record of the last failure on the connection, whose result
  // code was rc.
  static Error FromSqlite(sqlite3* conn, int rc);

  // A failure of the file's own: damaged in one of the ways of Damage.
  static Error Damaged(Damage damage, std::string msg);

  bool IsSqlite() const { return code != 0; }
  // Whether SQLite refused a write for a UNIQUE constraint, or for a
  // FOREIGN KEY constraint (a link to a node that is gone).
  bool IsUniqueViolation() const;
  bool IsForeignKeyViolation() const;

  // The text: the message, then ": " and the system's text for os_errno when
  // it is not 0; SQLite's standard text for the code when the message is empty.
  std::string Message() const;
};

// The storage's refusals that several operations give.
inline constexpr const char* kNodeMissing = "node does not exist";
inline constexpr const char* kOriginMissing = "link origin does not exist";
inline constexpr const char* kTargetMissing = "link target does not exist";
// The history file held by another program: locked when it cannot be
// attached or begun, in use when a commit or a read of it cannot have it.
inline constexpr const char* kHistoryLocked = "the history file is locked by another program";
inline constexpr const char* kHistoryInUse = "the history file is in use by another program";

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string msg) {
  return std::unexpected(Error(std::move(msg)));
}

// Ends the process as a broken internal invariant does (multitree::Fatal:
// the message, status 2) when the failure is a link that breaks the
// multitree rules; returns otherwise. The loads of one graph end the run
// here, at once; a load of many graphs hands the failure back with the
// graphs before it, and its caller ends the run once it has used them.
void EndOnBrokenRule(const Error& e);

}  // namespace db
