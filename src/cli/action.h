// What every command action of cmds_*.cc needs: the application handle and
// whole writes to standard output, each a Step (exit_status.h) that the
// action returns the status of when it fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "cli/exit_status.h"
#include "multitree/draw_context.h"

namespace cli {

// Keeps the run's arguments (after the program's name), for the record of
// what the run changes.
void setCommandLine(const std::vector<std::string>& args);

// The run's command line as a shell would need it typed: "arbo" and the
// arguments, quoted.
[[nodiscard]] const std::string& commandLine();

// Keeps what the run's output is drawn with (today, colour, escaping),
// decided once at start-up; every command draws with drawContext().
void setDrawContext(multitree::DrawContext ctx);
const multitree::DrawContext& drawContext();

// Opens the application handle; a failure is written with its message
// (failOpening: status 1 for the fourteen original commands, 2 for the
// others). Every change the run makes is recorded in the history under
// commandLine(); when one cannot be, a line on standard error says so,
// once, and the change is made all the same.
[[nodiscard]] Step<std::unique_ptr<app::App>> openApp();

// Opens the application handle without recording: for the commands that
// read or undo the history.
[[nodiscard]] Step<std::unique_ptr<app::App>> openAppUnrecorded();

// Every root (top-level task or day) with its graph, sorted by name as ls
// lists them; graphs keeps the loaded graphs, which must outlive the
// pointers. Roots that share a connected graph share one load, which is
// the command's last question to the file. A failure is written with its
// message (failOn).
[[nodiscard]] Step<std::vector<multitree::Node*>> loadRootsByName(
    app::App& a, std::vector<multitree::NodeRef>& graphs);

// Writes text to standard output at once, in one write. A failed write (a
// full disk, a closed output) writes "Write standard output: " and the
// system's reason on standard error and gives status 1. Whatever the
// command had stored by then stays stored: a command reports after its
// change, so `add x > /dev/full` keeps the new node and still exits 1, and
// import stops at the first tree it cannot report, keeping the trees
// stored before it.
[[nodiscard]] Step<> writeOut(std::string_view text);

// Standard output written in pieces, from a drawing or a walk that cannot
// stop halfway: after a failed write (reported as writeOut reports it)
// every later piece is dropped, so nothing more reaches either stream.
class PieceWriter {
 public:
  // Writes text unless an earlier piece failed.
  void Write(std::string_view text) {
    if (state_) state_ = writeOut(text);
  }
  // Writes text and clears it.
  void Spill(std::string& text) {
    Write(text);
    text.clear();
  }
  // Success, or the status of the first failed piece.
  [[nodiscard]] const Step<>& State() const { return state_; }

 private:
  Step<> state_;
};

}  // namespace cli
