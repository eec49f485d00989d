// Passing a failure up: the one way every layer forwards an error.
//
//   ARBO_TRY(expr);                    // expr is a Status or a Result: when
//                                      // it failed, return its error
//   ARBO_TRY_ASSIGN(auto node, expr);  // declare node as expr's value, or
//                                      // return expr's error
//
// The error leaves as std::unexpected(error), so that a layer's own error
// type takes the error of the layer below by its converting constructor:
// that constructor is the one place where a failure changes type. A
// function whose error type is the same as expr's passes it on unchanged.
#pragma once

#include <expected>
#include <utility>

#define ARBO_TRY(expr)                                             \
  do {                                                             \
    auto&& arbo_try_result_ = (expr);                              \
    if (!arbo_try_result_) {                                       \
      return std::unexpected(std::move(arbo_try_result_).error()); \
    }                                                              \
  } while (false)

#define ARBO_TRY_ASSIGN(decl, expr) \
  ARBO_TRY_ASSIGN_AT_(ARBO_TRY_NAME_(arbo_try_value_, __LINE__), decl, expr)

// Implementation: a temporary named after the line, so that several
// ARBO_TRY_ASSIGN may stand in one scope.
#define ARBO_TRY_NAME_(prefix, line) ARBO_TRY_CAT_(prefix, line)
#define ARBO_TRY_CAT_(a, b) a##b
#define ARBO_TRY_ASSIGN_AT_(tmp, decl, expr)                \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
