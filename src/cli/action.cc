/*
 * Keeps two values for the whole run, the command line and the draw context, and gives commands
 * their shared steps: opening the application, writing output and loading the roots. Failures are
 * reported where they occur and come back as a Step, so callers only pass the status on. The
 * command line has to be set before openApp, which reads it when it sets up recording.
 */
#include "cli/action.h"

#include <unistd.h>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/utils.h"
#include "multitree/sort.h"

namespace cli {

namespace {

// Built on first use; until setCommandLine runs it holds the program's name alone.
std::string& storedCommandLine() {
  static std::string line = kProgramName;
  return line;
}

multitree::DrawContext& storedDrawContext() {
  static multitree::DrawContext ctx;
  return ctx;
}

}  // namespace

void setCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> words{kProgramName};
  // The arguments stay separate words until shellQuoted joins them, so "buy milk" given as one
  // argument is not mistaken for two.
  words.insert(words.end(), args.begin(), args.end());
  storedCommandLine() = shellQuoted(words);
}

const std::string& commandLine() { return storedCommandLine(); }

void setDrawContext(multitree::DrawContext ctx) { storedDrawContext() = std::move(ctx); }

const multitree::DrawContext& drawContext() { return storedDrawContext(); }

Step<std::unique_ptr<app::App>> openAppUnrecorded() {
  auto a = app::App::New();
  if (!a) return std::unexpected(failOpening(a.error()));
  // Once per run, with the command that makes them private.
  const std::vector<std::string>& readable = (*a)->ReadableByOthers;
  // Only a warning: the handle is still returned and the command goes on.
  if (!readable.empty()) {
    std::vector<std::string> chmod{"chmod", "o-rwx"};
    chmod.insert(chmod.end(), readable.begin(), readable.end());
    errf("Warning: other users can read {}; {} keeps your tasks private", fmt::join(readable, ", "),
         shellQuoted(chmod));
  }
  return std::move(*a);
}

Step<std::unique_ptr<app::App>> openApp() {
  auto a = openAppUnrecorded();
  // openAppUnrecorded has already written the message, so the error passes through without a
  // second one.
  if (!a) return a;
  (*a)->RecordChanges(
      commandLine(),
      [](const app::Error& why) { errf("Change not recorded in history: {}", why.Message()); },
      [](const std::string& keptAs) {
        errf("History kept aside as {}: it belongs to another graph.db; a new history begins",
             keptAs);
      });
  return a;
}

Step<> writeOut(std::string_view text) {
  if (auto written = writeAll(STDOUT_FILENO, text); !written) {
    return std::unexpected(
        fail(capitalize(fmt::format("write standard output: {}", written.error().Message()))));
  }
  return {};
}

Step<std::vector<multitree::Node*>> loadRootsByName(app::App& a,
                                                    std::vector<multitree::NodeRef>& graphs) {
  std::vector<int64_t> ids;
  {
    // Only the ids outlive this block; the result of GetRoots is released before the graphs are
    // loaded.
    auto roots = a.GetRoots();
    if (!roots) return std::unexpected(failOn(roots.error()));
    ids.reserve(roots->size());
    for (const multitree::NodeRef& root : *roots) ids.push_back(root->ID);
  }
  // Most roots share one connected graph: it is loaded once.
  if (auto loaded = a.GetGraphs(ids, graphs, {.last = true}); !loaded) {
    return std::unexpected(failOn(loaded.error()));
  }
  std::vector<multitree::Node*> nodes;
  for (const multitree::NodeRef& node : graphs) {
    // Empty entries are skipped, so the result may be shorter than graphs.
    if (node) nodes.push_back(node.get());
  }
  multitree::SortNodesByName(nodes);
  return nodes;
}

}  // namespace cli
