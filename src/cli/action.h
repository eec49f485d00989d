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

// Writes text to standard output at once, in one write. A failed write (a
// full disk, a closed output) ends the process with status 1 and the message
// "Write standard output: " and the system's reason on standard error.
// Whatever the command had stored by then stays stored: a command reports
// after its change, so `add x > /dev/full` keeps the new node and still
// exits 1, and import stops at the first tree it cannot report, keeping the
// trees stored before it.
void writeOut(std::string_view text);

}  // namespace cli
