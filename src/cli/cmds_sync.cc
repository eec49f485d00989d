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

constexpr const char* kNoFolder =
    "No sync folder yet: run arbo sync DIR with a folder your devices share";

std::string operations(int64_t n) { return fmt::format("{} operation{}", n, n == 1 ? "" : "s"); }

// The configuration folder, with graph.db in it, and the engine on it; the
// run ends when either cannot be had.
struct Opened {
  std::string configDir;
  std::unique_ptr<syncing::Engine> engine;
};

Opened openEngine() {
  // Creates the folder and graph.db when missing, with the checks and the
  // warnings of every command.
  openAppUnrecorded()->Close();
  auto configDir = app::DatabaseFolder();
  if (!configDir) dieOpening(configDir.error());
  auto engine = syncing::Engine::Open(*configDir);
  if (!engine) {
    app::Error e(engine.error());
    dieOn(e, fmt::format("Couldn't sync: {}", e.Message()));
  }
  return {*configDir, std::move(*engine)};
}

syncing::DeviceLock lockDevice(const std::string& configDir) {
  auto lock = syncing::DeviceLock::Take(
      configDir, [] { writeErrLine("Waiting for the other arbo sync of this device to finish"); });
  if (!lock) dief("Couldn't sync: {}", lock.error().Message());
  return std::move(*lock);
}

std::string folderSetting(syncing::Engine& engine) {
  if (!engine.Joined()) die(kNoFolder);
  auto folder = engine.GetSetting(syncing::kFolderSetting);
  if (!folder) {
    app::Error e(folder.error());
    dieOn(e, fmt::format("Couldn't sync: {}", e.Message()));
  }
  if (!*folder) die(kNoFolder);
  return **folder;
}

void dieOnEngine(const syncing::Error& error) {
  app::Error e(error);
  dieOn(e, fmt::format("Couldn't sync: {}", e.Message()));
}

void showState() {
  Opened o = openEngine();
  const std::string folder = folderSetting(*o.engine);
  auto seen = o.engine->Seen();
  if (!seen) dieOnEngine(seen.error());
  auto unsent = o.engine->Unsent();
  if (!unsent) dieOnEngine(unsent.error());
  const std::string& self = o.engine->Replica();
  std::string out = fmt::format("Folder: {}\nDevice: {}\n", folder, self);
  std::string others;
  int64_t count = 0;
  for (const auto& [replica, last] : *seen) {
    if (replica == self) continue;
    ++count;
    others += fmt::format("  {} up to {}\n", replica, last);
  }
  out += fmt::format("Devices seen: {}\n{}Not yet sent: {}\n", count, others, operations(*unsent));
  writeOut(out);
}

void leave() {
  Opened o = openEngine();
  syncing::DeviceLock lock = lockDevice(o.configDir);
  const std::string folder = folderSetting(*o.engine);
  if (auto left = o.engine->Leave(); !left) dieOnEngine(left.error());
  writeOut(fmt::format("Left {}\n", folder));
}

}  // namespace

void actionSync(const std::string& dir, bool status, bool leaveFolder, bool newDevice) {
  if (status) return showState();
  if (leaveFolder) return leave();
  std::optional<std::string> wanted;
  if (!dir.empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(dir, ec);
    wanted = app::CleanPath(ec ? dir : absolute.string());
  }
  Opened o = openEngine();
  syncing::DeviceLock lock = lockDevice(o.configDir);
  syncing::Outcome r = syncing::Sync(*o.engine, o.configDir, wanted, newDevice);

  std::string out;
  if (r.joined) out += fmt::format("Joined {} as device {}\n", r.folder, r.replica);
  if (!r.formerReplica.empty()) {
    out += fmt::format("New device {} (was device {})\n", r.replica, r.formerReplica);
  }
  if (r.received > 0) out += fmt::format("Received {}\n", operations(r.received));
  for (const std::string& line : r.refused) out += fmt::format("Refused: {}\n", line);
  if (r.sent > 0) out += fmt::format("Sent {}\n", operations(r.sent));
  if (!r.pushedTo.empty()) out += fmt::format("Pushed to {}\n", r.pushedTo);
  if (r.stop == syncing::Outcome::Stop::kNone && r.received == 0 && r.sent == 0 &&
      r.refused.empty() && r.damaged.empty()) {
    out += "Nothing new\n";
  }
  writeOut(out);
  for (const std::string& line : r.damaged) errf("Damaged: {}", line);

  switch (r.stop) {
    case syncing::Outcome::Stop::kNone:
      break;
    case syncing::Outcome::Stop::kNoFolder:
      die(kNoFolder);
    case syncing::Outcome::Stop::kOtherFolder:
      dief("Already syncing with {}; run arbo sync --leave first to change folders", r.folder);
    case syncing::Outcome::Stop::kCopied:
      dief(
          "Couldn't sync: {} was not written by this device (device {}): this configuration "
          "folder was copied from another device, or restored from an older copy; to go on here "
          "as a new device, run arbo sync --new-device",
          r.detail, r.replica);
    case syncing::Outcome::Stop::kMoved:
      dief(
          "Couldn't sync: this configuration folder (device {}) was copied or moved here from "
          "where it joined {}; to go on here as a new device, run arbo sync --new-device",
          r.replica, r.folder);
    case syncing::Outcome::Stop::kFailed:
      dieOnEngine(r.error);
  }
  if (!r.refused.empty() || !r.damaged.empty()) std::exit(1);
}

}  // namespace cli
