#include "cli/action.h"

#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "cli/utils.h"

namespace cli {

std::unique_ptr<app::App> openApp() {
  auto a = app::App::New();
  if (!a) die(a.error().Message());
  return std::move(*a);
}

void writeOut(std::string_view text) {
  if (int err = writeAll(STDOUT_FILENO, text); err != 0) {
    die(capitalize(fmt::format("write standard output: {}", std::strerror(err))));
  }
}

}  // namespace cli
