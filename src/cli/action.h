// What every command action of cmds_*.cc needs: the application handle,
// opened or the run ended, and whole writes to standard output.
#pragma once

#include <memory>
#include <string_view>

#include "app/app.h"

namespace cli {

// Opens the application handle; a failure ends the process with its message
// and status 1.
std::unique_ptr<app::App> openApp();

// Writes text to standard output at once.
void writeOut(std::string_view text);

}  // namespace cli
