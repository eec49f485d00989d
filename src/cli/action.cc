#include "cli/action.h"

#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/utils.h"

namespace cli {

namespace {

std::string& storedCommandLine() {
  static std::string line = kProgramName;
  return line;
}

}  // namespace

void setCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> words{kProgramName};
  words.insert(words.end(), args.begin(), args.end());
  storedCommandLine() = shellQuoted(words);
}

const std::string& commandLine() { return storedCommandLine(); }

std::unique_ptr<app::App> openAppUnrecorded() {
  auto a = app::App::New();
  if (!a) die(a.error().Message());
  return std::move(*a);
}

std::unique_ptr<app::App> openApp() {
  auto a = openAppUnrecorded();
  a->RecordChanges(commandLine(), [](const db::Error& why) {
    errf("Change not recorded in history: {}", why.Message());
  });
  return a;
}

void writeOut(std::string_view text) {
  if (int err = writeAll(STDOUT_FILENO, text); err != 0) {
    die(capitalize(fmt::format("write standard output: {}", std::strerror(err))));
  }
}

}  // namespace cli
