#include "cli/action.h"

#include <cstdio>

#include "cli/utils.h"

namespace cli {

std::unique_ptr<app::App> openApp() {
  auto a = app::App::New();
  if (!a) die(a.error().Message());
  return std::move(*a);
}

void writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace cli
