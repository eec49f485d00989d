// Errors of the task graph model.
//
// Operations that can be refused return std::expected with an Error whose
// message is a lower-case phrase without final punctuation ("cycles are not
// allowed"). Broken internal invariants are not errors: they end the process
// through Fatal.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace multitree {

struct Error {
  std::string msg;

  [[nodiscard]] const std::string& Message() const { return msg; }
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Returns a failed Status or Result carrying msg.
[[nodiscard]] inline std::unexpected<Error> Fail(std::string msg) {
  return std::unexpected(Error{std::move(msg)});
}

// Writes msg and a newline to standard error and ends the process with
// status 2. For broken internal invariants only, never for bad input.
[[noreturn]] void Fatal(std::string_view msg);

}  // namespace multitree
