/*
 * Bounds the print by the view's length, since msg need not end in NUL.
 */
#include "multitree/error.h"

#include <cstdio>
#include <cstdlib>

namespace multitree {

void Fatal(std::string_view msg) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(msg.size()), msg.data());
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace multitree
