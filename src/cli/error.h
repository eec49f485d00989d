// Errors of the front end.
//
// An Error is the text of a failure that a front-end function passes up to
// the one that reports it: a refused command line, a malformed usage
// grammar, a failed write, or a failure of a layer below. The failures of
// the layers below become Errors by the converting constructors here, the
// one place where they change type, keeping their text.
#pragma once

#include <expected>
#include <string>

#include "app/errors.h"
#include "multitree/error.h"

namespace cli {

struct Error {
  std::string msg;

  explicit Error(std::string m) : msg(std::move(m)) {}
  Error(const app::Error& e) : msg(e.Message()) {}        // NOLINT: from the layer below
  Error(const multitree::Error& e) : msg(e.Message()) {}  // NOLINT: outlines are read directly

  [[nodiscard]] const std::string& Message() const { return msg; }
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Returns a failed Status or Result carrying msg.
[[nodiscard]] inline std::unexpected<Error> Fail(std::string msg) {
  return std::unexpected(Error(std::move(msg)));
}

}  // namespace cli
