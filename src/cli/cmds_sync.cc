// The sync command: the first `sync DIR` joins the folder DIR that the
// devices share, every later `sync` sends this device's new operations and
// applies the other devices' (sync/session.h); -s shows the state, -l
// leaves the folder, -n makes this configuration folder a new device.
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/config_dir.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/exit_status.h"
#include "cli/utils.h"
#include "sync/engine.h"
#include "sync/session.h"

namespace cli {

namespace {

// Given by folderSetting for -s and -l, and by actionSync when a sync stops with kNoFolder, so a
// missing folder reads the same whichever way it is found.
constexpr const char* kNoFolder =
    "No sync folder yet: run arbo sync DIR with a folder your devices share";

// A device whose sync state went with a history kept aside: what happened
// and how to join again without sending every task a second time.
std::string keptAsideMessage(const syncing::KeptAside& kept) {
  // kept.path tells where the old state lies, while kept.folder goes into the command the user is
  // told to run, so that it can be typed as it stands.
  return fmt::format(
      "Couldn't sync: this device's sync state was kept aside in {} with a history that belongs "
      "to another graph.db (graph.db was replaced, or restored from an older copy); run arbo "
      "sync {} to join again: the tasks the other devices know take their state there, and the "
      "others are sent as new",
      kept.path, kept.folder);
}

// Only exactly 1 goes without the s: 0 gives "0 operations" and 1 gives "1 operation".
std::string operations(int64_t n) { return fmt::format("{} operation{}", n, n == 1 ? "" : "s"); }

// The configuration folder, with graph.db in it, and the engine on it; the
// run ends when either cannot be had.
struct Opened {
  // Kept beside the engine because lockDevice, OwnKeptAside and Sync each take the folder's path.
  std::string configDir;
  std::unique_ptr<syncing::Engine> engine;
};

// Writes "Couldn't sync: " and the engine's failure; its status.
int failOnEngine(const syncing::Error& error) {
  app::Error e(error);
  return failOn(e, fmt::format("Couldn't sync: {}", e.Message()));
}

// The error in the returned Step is an exit status, so callers return it unchanged and write
// nothing more. The app is opened and closed first, and only then is the engine opened on the same
// folder.
Step<Opened> openEngine() {
  // Creates the folder and graph.db when missing, with the checks and the
  // warnings of every command.
  auto a = openAppUnrecorded();
  if (!a) return std::unexpected(a.error());
  (*a)->Close();
  auto configDir = app::DatabaseFolder();
  if (!configDir) return std::unexpected(failOpening(configDir.error()));
  auto engine = syncing::Engine::Open(*configDir);
  if (!engine) return std::unexpected(failOnEngine(engine.error()));
  return Opened{*configDir, std::move(*engine)};
}

// The callback tells a waiting user why nothing happens yet. leave and actionSync keep the lock in
// a local variable until they return, so it covers all they do after taking it; showState does not
// take it.
Step<syncing::DeviceLock> lockDevice(const std::string& configDir) {
  auto lock = syncing::DeviceLock::Take(
      configDir, [] { writeErrLine("Waiting for the other arbo sync of this device to finish"); });
  if (!lock) return std::unexpected(failf("Couldn't sync: {}", lock.error().Message()));
  return std::move(*lock);
}

Step<std::string> folderSetting(syncing::Engine& engine) {
  if (!engine.Joined()) return std::unexpected(fail(kNoFolder));
  auto folder = engine.GetSetting(syncing::kFolderSetting);
  if (!folder) {
    app::Error e(folder.error());
    return std::unexpected(failOn(e, fmt::format("Couldn't sync: {}", e.Message())));
  }
  // The lookup can succeed and still find no setting: the test above catches an error, this one an
  // empty answer. Past it the string is copied out, so the caller's folder no longer depends on
  // the engine.
  if (!*folder) return std::unexpected(fail(kNoFolder));
  return **folder;
}

int showState() {
  auto opened = openEngine();
  if (!opened) return opened.error();
  Opened& o = *opened;
  // Asked before folderSetting, which would answer an unjoined device with kNoFolder and hide that
  // its state was kept aside. When nothing was kept aside, folderSetting gives that message below.
  if (!o.engine->Joined()) {
    auto kept = syncing::OwnKeptAside(o.configDir);
    if (!kept) return failOnEngine(kept.error());
    if (*kept) return fail(keptAsideMessage(**kept));
  }
  auto setting = folderSetting(*o.engine);
  if (!setting) return setting.error();
  const std::string& folder = *setting;
  auto seen = o.engine->Seen();
  if (!seen) return failOnEngine(seen.error());
  auto unsent = o.engine->Unsent();
  if (!unsent) return failOnEngine(unsent.error());
  const std::string& self = o.engine->Replica();
  std::string out = fmt::format("Folder: {}\nDevice: {}\n", folder, self);
  std::string others;
  int64_t count = 0;
  for (const auto& [replica, last] : *seen) {
    // This device's own entry is neither counted nor listed: with itself and two others in seen,
    // the count is 2 and two lines follow.
    if (replica == self) continue;
    ++count;
    others += fmt::format("  {} up to {}\n", replica, last);
  }
  // others brings its own line ends, so the next label follows it without a break; when it is
  // empty, "Devices seen: 0" is followed directly by "Not yet sent".
  out += fmt::format("Devices seen: {}\n{}Not yet sent: {}\n", count, others, operations(*unsent));
  if (auto written = writeOut(out); !written) return written.error();
  return kExitSuccess;
}

int leave() {
  auto opened = openEngine();
  if (!opened) return opened.error();
  Opened& o = *opened;
  auto lock = lockDevice(o.configDir);
  if (!lock) return lock.error();
  auto setting = folderSetting(*o.engine);
  if (!setting) return setting.error();
  // Read before Leave because the name is still needed for the line written afterwards. If that
  // write fails, the device has already left.
  const std::string& folder = *setting;
  if (auto left = o.engine->Leave(); !left) return failOnEngine(left.error());
  if (auto written = writeOut(fmt::format("Left {}\n", folder)); !written) return written.error();
  return kExitSuccess;
}

}  // namespace

// status wins over leaveFolder, and either one returns before dir and newDevice are looked at.
int actionSync(const std::string& dir, bool status, bool leaveFolder, bool newDevice) {
  if (status) return showState();
  if (leaveFolder) return leave();
  std::optional<std::string> wanted;
  // wanted stays unset without a DIR, which is how Sync tells a plain sync from one that names a
  // folder. A relative DIR is made absolute against the current directory, so "share" typed in
  // /data becomes "/data/share"; if that fails, the text is used as typed.
  if (!dir.empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(dir, ec);
    wanted = app::CleanPath(ec ? dir : absolute.string());
  }
  auto opened = openEngine();
  if (!opened) return opened.error();
  Opened& o = *opened;
  auto lock = lockDevice(o.configDir);
  if (!lock) return lock.error();
  syncing::Outcome r = syncing::Sync(*o.engine, o.configDir, wanted, newDevice);

  // What the run did is reported before its stop is looked at, so a sync that stopped halfway
  // still shows the operations it received or sent.
  std::string out;
  if (r.joined && r.kept) {
    out += fmt::format("Joined {} again as device {}, with the sync state kept aside in {}\n",
                       r.folder, r.replica, r.kept->path);
  } else if (r.joined) {
    out += fmt::format("Joined {} as device {}\n", r.folder, r.replica);
  }
  if (!r.formerReplica.empty()) {
    out += fmt::format("New device {} (was device {})\n", r.replica, r.formerReplica);
  }
  if (r.received > 0) out += fmt::format("Received {}\n", operations(r.received));
  for (const std::string& line : r.refused) out += fmt::format("Refused: {}\n", line);
  if (r.rewritten > 0) {
    out += fmt::format("Wrote again {} file{} the folder had lost\n", r.rewritten,
                       r.rewritten == 1 ? "" : "s");
  }
  if (r.sent > 0) out += fmt::format("Sent {}\n", operations(r.sent));
  if (!r.pushedTo.empty()) out += fmt::format("Pushed to {}\n", r.pushedTo);
  // A first join that moves nothing prints both its "Joined" line and this one, since r.joined is
  // not asked here.
  if (r.stop == syncing::Outcome::Stop::kNone && r.received == 0 && r.sent == 0 &&
      r.rewritten == 0 && r.refused.empty() && r.damaged.empty()) {
    out += "Nothing new\n";
  }
  if (auto written = writeOut(out); !written) return written.error();
  // Marked only once the "Refused" lines have been written: when writing fails, the function has
  // returned above and the operations stay unmarked.
  if (!r.refusedOps.empty()) {
    if (auto marked = o.engine->MarkReported(r.refusedOps); !marked) {
      return failOnEngine(marked.error());
    }
  }
  for (const std::string& line : r.damaged) errf("Damaged: {}", line);

  // Every stop but kNone returns its own message and status here. kKeptAside relies on r.kept
  // being set, as it is dereferenced without a test.
  switch (r.stop) {
    case syncing::Outcome::Stop::kNone:
      break;
    case syncing::Outcome::Stop::kNoFolder:
      return fail(kNoFolder);
    case syncing::Outcome::Stop::kKeptAside:
      return fail(keptAsideMessage(*r.kept));
    case syncing::Outcome::Stop::kOtherFolder:
      return failf("Already syncing with {}; run arbo sync --leave first to change folders",
                   r.folder);
    case syncing::Outcome::Stop::kCopied:
      return failf(
          "Couldn't sync: {} was not written by this device (device {}): this configuration "
          "folder was copied from another device, or restored from an older copy; to go on here "
          "as a new device, run arbo sync --new-device",
          r.detail, r.replica);
    case syncing::Outcome::Stop::kMoved:
      return failf(
          "Couldn't sync: this configuration folder (device {}) was copied or moved here from "
          "where it joined {}; to go on here as a new device, run arbo sync --new-device",
          r.replica, r.folder);
    case syncing::Outcome::Stop::kFailed:
      return failOnEngine(r.error);
  }
  // A sync that ran to its end still gives the failure status when an operation was refused or
  // something was damaged, so scripts can notice it.
  return r.refused.empty() && r.damaged.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace cli
