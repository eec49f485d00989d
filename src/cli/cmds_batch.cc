// The commands that handle several items in one run: remove and import.
// Both go on past the failure of a single item (a node that cannot be
// removed, a tree that cannot be stored), collect those failures, print them
// together at the end and exit with status 0. Status 1 ends either command
// when the application handle cannot be opened, and import also when its
// input cannot be opened or read or is no valid outline; nothing has been
// stored at that point.
//
// An import stores its trees in transactions of about 100 ms each
// (tree_import.h), so that other commands are not kept waiting behind it.
// When its standard output fails, it still stores every tree, and ends with
// status 1 after the write's failure and its summary, both on standard
// error: the count of what was stored is never lost with the output.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "base/try.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/error.h"
#include "cli/exit_status.h"
#include "cli/fd_stream.h"
#include "cli/json_document.h"
#include "cli/json_import.h"
#include "cli/taskwarrior.h"
#include "cli/tree_import.h"
#include "cli/utils.h"
#include "multitree/import.h"
#include "multitree/node.h"

namespace cli {

namespace {

using multitree::Node;
using multitree::NodeRef;

// Reads a text held elsewhere.
class ViewStreamBuf : public std::streambuf {
 public:
  explicit ViewStreamBuf(std::string_view text) {
    char* at = const_cast<char*>(text.data());  // only ever read
    setg(at, at, at + text.size());
  }
};

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes the system's message when a read of the input failed, naming the
// operation and the input ("Read notes: Is a directory"), and gives status 1.
Step<> checkRead(const FdStreamBuf& buf, std::string_view name) {
  if (buf.Error() == 0) return {};
  return std::unexpected(
      fail(capitalize(fmt::format("read {}: {}", name, std::strerror(buf.Error())))));
}

// The input of the import: standard input when no file is named, else the
// file. A file that cannot be opened ends the run with status 1.
Step<int> openInput(const std::string& filename) {
  if (filename.empty()) return STDIN_FILENO;
  const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        fail(capitalize(fmt::format("open {}: {}", filename, std::strerror(errno)))));
  }
  return fd;
}

// Reads and stores an export -j document; the run ends with status 1 when
// it cannot be read (nothing is stored) or stored (what was is taken back).
Step<> importDocument(app::App& a, FdStreamBuf& buf, std::string_view name,
                      const std::optional<std::string>& under) {
  std::istream in(&buf);
  JsonImportReport report = ImportJsonDocument(a, in, under, &buf);
  ARBO_TRY(checkRead(buf, name));
  if (report.readFailure) return std::unexpected(failf("Import error: {}", *report.readFailure));
  if (report.failure) return std::unexpected(failf("Couldn't import: {}", *report.failure));
  for (const std::string& note : report.notes) errf("{}", note);
  std::string summary = fmt::format("Imported {} nodes and {} links", report.nodes, report.links);
  if (report.daysKept == 1) summary += " (1 day merged with the one stored)";
  if (report.daysKept > 1) {
    summary += fmt::format(" ({} days merged with those stored)", report.daysKept);
  }
  return writeOut(summary + "\n");
}

// The whole input, for a look at it as Taskwarrior's tasks. Beyond
// kMaxWhole bytes it is too large to be an export of them: the run ends.
Step<std::string> readWhole(FdStreamBuf& buf, std::string_view name) {
  constexpr size_t kMaxWhole = size_t{256} << 20;
  std::string text;
  std::istream in(&buf);
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxWhole) {
      return std::unexpected(
          failf("Import error: input that begins as a JSON array is read whole, up to {} MiB, "
                "and this one holds more",
                kMaxWhole >> 20));
    }
  }
  ARBO_TRY(checkRead(buf, name));
  return text;
}

Step<> importTaskwarrior(app::App& a, const std::vector<TaskwarriorTask>& tasks,
                         const std::optional<std::string>& under) {
  TaskwarriorReport report = StoreTaskwarrior(a, tasks, under);
  if (report.failure) return std::unexpected(failf("Couldn't import: {}", *report.failure));
  std::string out;
  for (const std::string& line : report.lines) out += line + "\n";
  return writeOut(out);
}

}  // namespace

int actionRemove(const std::vector<std::string>& selectors, bool recursive, bool verbose) {
  auto a = openApp();
  if (!a) return a.error();
  std::vector<std::string> report;
  std::vector<std::string> failures;
  (*a)->RemoveEach(selectors, recursive, [&](size_t i, app::Result<app::Removal>& removal) {
    if (!removal) {
      failures.push_back(
          fmt::format("Couldn't remove {}: {}", selectors[i], removal.error().Message()));
      return;
    }
    if (!verbose) return;
    if (recursive) {
      // The lines cost a walk up from every removed node: made only when
      // they are shown.
      for (const std::string& line : multitree::Strings(drawContext(), removal->removed)) {
        report.push_back(fmt::format("Removed: {} ", line));
      }
      return;
    }
    // The node's line is taken before the removal, as the removal loaded
    // it: the selector fails there as it would fail to load.
    report.push_back(fmt::format("Removed: {} ", removal->node->String(drawContext())));
    for (const NodeRef& n : removal->orphans) {
      report.push_back(fmt::format("Orphaned: {} ", n->String(drawContext())));
    }
  });

  for (const std::string& line : report) {
    if (auto written = writeOut(line + "\n"); !written) return written.error();
  }
  for (const std::string& f : failures) errf("{}", f);
  (*a)->Close();
  return kExitSuccess;
}

int actionImport(const std::string& filename, const std::string& predecessor, bool predecessorGiven,
                 bool makeRoot) {
  // A closed standard input must fail here, before the database is opened:
  // SQLite would put its file, or /dev/null, in its place.
  if (filename.empty() && ::fcntl(STDIN_FILENO, F_GETFD) < 0) {
    return fail(capitalize(fmt::format("read standard input: {}", std::strerror(errno))));
  }
  // Likewise a closed standard output, before anything is opened in its
  // place: nothing is written to it.
  std::optional<std::string> closedOutput;
  if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) closedOutput = std::strerror(errno);
  // A pipe whose reader has gone (`| head -1`) fails the write instead of
  // ending the run before it could say what it stored.
  ::signal(SIGPIPE, SIG_IGN);
  auto a = openApp();
  if (!a) return a.error();
  const std::string name = filename.empty() ? "standard input" : filename;
  auto input = openInput(filename);
  if (!input) return input.error();
  FileDescriptor file(filename.empty() ? -1 : *input);
  FdStreamBuf buf(*input);
  const std::optional<std::string> under =
      predecessorGiven ? std::optional(predecessor) : std::nullopt;
  // An export -j document is told from an outline by its first bytes.
  if (LooksLikeJsonDocument(buf.Peek(64))) {
    if (auto stored = importDocument(**a, buf, name, under); !stored) return stored.error();
    (*a)->Close();
    return kExitSuccess;
  }
  // Taskwarrior's tasks, when the whole input is what `task export` writes;
  // anything else that begins so is an outline like any other.
  std::optional<std::string> whole;
  if (LooksLikeTaskwarrior(buf.Peek(64))) {
    auto read = readWhole(buf, name);
    if (!read) return read.error();
    whole = std::move(*read);
    if (auto tasks = ReadTaskwarrior(*whole)) {
      if (auto stored = importTaskwarrior(**a, *tasks, under); !stored) return stored.error();
      (*a)->Close();
      return kExitSuccess;
    }
  }
  // What was read whole is read from where it is held, not copied.
  ViewStreamBuf held(whole ? std::string_view(*whole) : std::string_view());
  std::istream heldIn(&held);
  // The outline is read line by line, so that no more of the input is held
  // than the line being read: a line over the limit fails as soon as it is
  // met, whatever follows. A failed read goes before any failure of the
  // outline, since the line the read cut short may look wrong.
  std::istream in(&buf);
  auto trees = multitree::ImportTrees(whole ? heldIn : in);
  if (auto read = checkRead(buf, name); !read) return read.error();
  if (!trees) return failf("Import error: {}", trees.error().Message());

  // Under a parent, the parent's graph is loaded for the first tree and
  // kept for the others: that load is the import's last.
  bool first = true;
  TreeImport import(
      **a, *trees,
      [&](const Node& tree) {
        if (makeRoot) return (*a)->AddRootTreeGraph(tree);
        return (*a)->AddChildTreeGraph(tree, predecessor, {.last = std::exchange(first, false)});
      },
      [&](const Node& tree) {
        return makeRoot ? (*a)->RootTreeInPieces(tree) : (*a)->ChildTreeInPieces(tree, predecessor);
      });
  if (closedOutput) import.OutputFailed(*closedOutput);
  import.Run();
  for (const std::string& f : import.Failures()) errf("Couldn't import tree: {}", f);
  const std::string summary =
      fmt::format("Imported {} trees ({} nodes)\n", import.Trees(), import.Nodes());
  std::optional<std::string> outputFailure = import.OutputFailure();
  if (!outputFailure) {
    if (auto written = writeAll(STDOUT_FILENO, summary); !written) {
      outputFailure = written.error().Message();
    }
  }
  (*a)->Close();
  if (outputFailure) {
    errf("{}", capitalize(fmt::format("write standard output: {}", *outputFailure)));
    return fail(summary);
  }
  return kExitSuccess;
}

}  // namespace cli
