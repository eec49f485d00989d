// Errors of the application layer.
//
// An Error is the layer's one failure record: a message and its class. The
// layer's own refusals come with a class that names what went wrong;
// failures that the layer does not recognise (storage failures, the model's
// refusals, the system's) come as ErrOther with their text unchanged. A
// storage failure becomes an Error by the converting constructor, the one
// place where a failure from below changes type, and keeps the storage's
// record for whoever needs its codes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/error.h"

namespace app {

enum ErrCode : int64_t {
  ErrNotFound = 0,         // the thing named does not exist
  ErrForbidden = 1,        // a rule refuses the change
  ErrInvalidSelector = 2,  // resolving a selector failed
  ErrInvalidName = 3,      // a node name failed validation
  ErrOther = 4,            // not recognised: passed up as it came
};

class Error {
 public:
  // A failure of this class with this message (lower case, no final
  // punctuation).
  Error(ErrCode code, std::string msg) : code_(code), msg_(std::move(msg)) {}
  // A storage failure, passed up unchanged as ErrOther.
  Error(db::Error cause)  // NOLINT: the conversion from the layer below
      : code_(ErrOther), msg_(cause.Message()), cause_(std::move(cause)) {}

  [[nodiscard]] ErrCode Code() const { return code_; }
  // The text of the failure, as printed.
  [[nodiscard]] const std::string& Message() const { return msg_; }
  // The storage's record of a failure passed up from it; nullptr otherwise.
  [[nodiscard]] const db::Error* Cause() const { return cause_ ? &*cause_ : nullptr; }

 private:
  ErrCode code_;
  std::string msg_;
  std::optional<db::Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The layer's refusals that several operations give (ErrNotFound).
inline constexpr const char* kNodeMissing = "node does not exist";
inline constexpr const char* kParentMissing = "parent does not exist";
inline constexpr const char* kLinkMissing = "link does not exist";
// ErrForbidden.
inline constexpr const char* kAliasTaken = "alias already exists";
inline constexpr const char* kDateNodeRenamed = "date nodes cannot be renamed";
// ErrOther: SQLite gave up the open transaction of an import.
inline constexpr const char* kTransactionLost = "transaction lost";

// Returns a failed Status or Result of this class and message.
[[nodiscard]] inline std::unexpected<Error> Fail(ErrCode code, std::string msg) {
  return std::unexpected(Error(code, std::move(msg)));
}

// Whether the failure is a stored link that breaks the multitree rules
// (db::Damage::kBrokenRule), which ends every command with status 2.
[[nodiscard]] inline bool BreaksRules(const Error& e) {
  return e.Cause() != nullptr && e.Cause()->damage == db::Damage::kBrokenRule;
}

// Whether the failure is the database's own rather than a refusal of what
// was asked: SQLite failed (the file cannot be opened, read or written, is
// locked, is no database or is full), or the file holds a row or a link
// that its rules forbid.
[[nodiscard]] inline bool IsDatabaseFailure(const Error& e) {
  const db::Error* cause = e.Cause();
  return cause != nullptr && (cause->IsSqlite() || cause->damage != db::Damage::kNone);
}

}  // namespace app
