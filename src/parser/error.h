// Errors of the command-line parser: the text of a refusal (a command line
// that does not fit, or a usage grammar that cannot be read), passed up to
// the one function that turns it into an outcome (parser.h).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace parser {

struct Error {
  std::string msg;
  [[nodiscard]] const std::string& Message() const { return msg; }
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// A failed Status or Result carrying msg.
[[nodiscard]] inline std::unexpected<Error> Fail(std::string msg) {
  return std::unexpected(Error{std::move(msg)});
}

}  // namespace parser
