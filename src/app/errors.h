// Errors of the application layer.
//
// AppError is the layer's own failure record: a message and its class.
// Failures that the layer does not recognise (storage failures, the model's
// refusals) pass through unchanged as db::Error. app::Error holds either.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "db/error.h"

namespace app {

enum ErrCode : int64_t {
  ErrNotFound = 0,         // the thing named does not exist
  ErrForbidden = 1,        // a rule refuses the change
  ErrInvalidSelector = 2,  // resolving a selector failed
  ErrInvalidName = 3,      // a node name failed validation
};

struct AppError {
  std::string Msg;  // lower case, no final punctuation
  ErrCode Code;

  const std::string& Error() const { return Msg; }
};

class Error {
 public:
  Error(AppError e) : v_(std::move(e)) {}   // NOLINT
  Error(db::Error e) : v_(std::move(e)) {}  // NOLINT

  // The text of the failure, as printed.
  std::string Message() const;

  // The AppError, or nullptr for a failure passed through unchanged.
  const AppError* AsAppError() const { return std::get_if<AppError>(&v_); }
  // The storage failure, or nullptr for an AppError.
  const db::Error* AsDbError() const { return std::get_if<db::Error>(&v_); }

 private:
  std::variant<AppError, db::Error> v_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

}  // namespace app
