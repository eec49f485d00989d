#include "bench/sync_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <fmt/format.h>

#include "bench/spawn.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// The tasks of the other device: this many imports of the 1,000-line outline.
constexpr int kOtherImports = 5;

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Where the memory-backed folders go: /dev/shm when writable, else root.
std::string memoryFolder(const std::string& root) {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK | X_OK) == 0) {
    std::string templ = "/dev/shm/arbo-bench-sync-XXXXXX";
    if (mkdtemp(templ.data()) != nullptr) return templ;
  }
  return root + "/memory";
}

bool syncToDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// A device: its configuration folder, and the files of its state saved.
struct Device {
  std::string config;  // XDG_CONFIG_HOME
  std::string saved;   // graph.db and history.db as they were saved

  std::string folder() const { return config + "/arbo"; }

  bool Save() const {
    std::error_code ec;
    fs::create_directories(saved, ec);
    for (const char* f : {"graph.db", "history.db"}) {
      fs::copy_file(folder() + "/" + f, saved + "/" + f, fs::copy_options::overwrite_existing, ec);
      if (ec) return false;
    }
    return true;
  }
  // The saved files copied back into the same folder (whose identity the
  // device keeps: it is not a copy of the folder).
  bool Restore() const {
    std::error_code ec;
    for (const char* f : {"graph.db", "history.db"}) {
      const std::string live = folder() + "/" + f;
      for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(live + side, ec);
      fs::copy_file(saved + "/" + f, live, fs::copy_options::overwrite_existing, ec);
      if (ec || !syncToDisk(live)) return false;
    }
    return syncToDisk(folder());
  }
};

class Runner {
 public:
  Runner(std::string arbo, std::string stderrPath, Settings settings)
      : arbo_(std::move(arbo)), stderr_(std::move(stderrPath)), settings_(settings) {}

  // Runs arbo with args in the device, untimed; its standard output, or
  // the failure.
  bool Prepare(const Device& d, const std::vector<std::string>& args, std::string* failure,
               std::string* out = nullptr) {
    const std::string outPath = stderr_ + ".out";
    std::vector<std::string> argv = {"/bin/sh", "-c", "\"$@\" > \"$0\"", outPath, arbo_};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnRequest r{argv, {{"XDG_CONFIG_HOME", d.config}}, stderr_, std::chrono::minutes(10)};
    SpawnResult done = Spawn(r);
    std::error_code ec;
    if (!done.Ok() || fs::file_size(stderr_, ec) > 0) {
      *failure = fmt::format("arbo {} failed: {}", args.front(), firstLine(stderr_));
      return false;
    }
    if (out != nullptr) {
      std::ifstream in(outPath);
      *out = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return true;
  }

  // Times arbo with args in the device; before each run, restore (when
  // given) puts the state back.
  Measure Time(const Device& d, const std::vector<std::string>& args,
               const std::function<bool()>& restore) {
    std::vector<std::string> argv = {arbo_};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnRequest request{argv,
                         {{"XDG_CONFIG_HOME", d.config}},
                         stderr_,
                         std::chrono::milliseconds(int64_t{settings_.timeout_s} * 1000)};
    Measure m;
    std::vector<double> times, cpu;
    for (int run = 0; run <= settings_.runs; ++run) {
      if (restore && !restore()) return failed(m, "restoring the saved state");
      SpawnResult r = Spawn(request);
      if (r.outcome == SpawnResult::Outcome::TimedOut) {
        m.state = Measure::State::TimedOut;
        return m;
      }
      std::error_code ec;
      if (!r.Ok() || fs::file_size(stderr_, ec) > 0) {
        return failed(m, fmt::format("exit status {}: {}", r.code, firstLine(stderr_)));
      }
      m.peak_kib = std::max(m.peak_kib, r.peak_rss_kib);
      if (run > 0) {
        times.push_back(r.ms);
        cpu.push_back(r.cpu_ms);
      }
    }
    m.state = Measure::State::Done;
    m.median_ms = median(times);
    m.median_cpu_ms = median(cpu);
    return m;
  }

 private:
  static Measure failed(Measure m, std::string why) {
    m.state = Measure::State::Failed;
    m.failure = std::move(why);
    return m;
  }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  std::string arbo_;
  std::string stderr_;
  Settings settings_;
};

// A device whose graph.db is a copy of db, in config.
bool deviceFrom(const std::string& db, Device& d, std::string* failure) {
  std::error_code ec;
  fs::create_directories(d.folder(), ec);
  fs::copy_file(db, d.folder() + "/graph.db", fs::copy_options::overwrite_existing, ec);
  if (!ec)
    fs::permissions(d.folder() + "/graph.db", fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) *failure = "copying the database: " + ec.message();
  return !ec;
}

}  // namespace

SyncRows TimeSync(const std::string& arbo, const std::string& db, const Targets& t,
                  const std::string& root, const Settings& settings) {
  SyncRows rows;
  const std::string project = std::to_string(t.project);
  rows.cmds = {
      {"sync-nothing", "sync (nothing new)", {"sync"}},
      {"sync-receive", "sync (receiving the other device's operations)", {"sync"}},
      {"sync-receive-step", "sync (receiving operations of a device in step)", {"sync"}},
      {"sync-add-joined", "add -p PROJECT (joined, memory-backed)", {"add"}},
      {"sync-add-plain", "add -p PROJECT (never joined, memory-backed)", {"add"}},
  };
  rows.measures.resize(rows.cmds.size());
  std::string failure;
  auto fail = [&](size_t from) {
    for (size_t i = from; i < rows.measures.size(); ++i) {
      rows.measures[i].state = Measure::State::Failed;
      rows.measures[i].failure = failure;
    }
    return rows;
  };
  const std::string base = root + "/sync";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(base + "/shared", ec);
  fs::create_directories(base + "/shared-other", ec);
  Runner runner(arbo, base + "/stderr", settings);

  // This device, joined with every task of the file.
  Device self{base + "/self", base + "/self-saved"};
  if (!deviceFrom(db, self, &failure) ||
      !runner.Prepare(self, {"sync", base + "/shared"}, &failure) || !self.Save()) {
    return fail(0);
  }
  rows.measures[0] = runner.Time(self, {"sync"}, {});
  // This device's files alone, for the device in step to join.
  fs::copy(base + "/shared", base + "/shared-peer", fs::copy_options::recursive, ec);

  // The other device's operations: its tasks sent as it joined a folder of
  // its own, whose files are then carried into this device's.
  Device other{base + "/other", base + "/other-saved"};
  fs::create_directories(other.folder(), ec);
  const std::string outline = base + "/outline.txt";
  std::ofstream(outline) << Outline();
  std::string sent;
  for (int i = 0; i < kOtherImports; ++i) {
    if (!runner.Prepare(other, {"import", "-r", outline}, &failure)) return fail(1);
  }
  if (!runner.Prepare(other, {"sync", base + "/shared-other"}, &failure, &sent)) return fail(1);
  fs::copy(base + "/shared-other/arbo-sync", base + "/shared/arbo-sync",
           fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
  std::smatch m;
  if (std::regex_search(sent, m, std::regex("Sent ([0-9]+) operations"))) {
    rows.cmds[1].label = fmt::format("sync (receiving {} operations)", m[1].str());
  }
  rows.measures[1] = runner.Time(self, {"sync"}, [&] { return self.Restore(); });

  // A device in step: it joins with this device's operations, then imports
  // as the other one did and sends; the folder holds its files instead of
  // the other device's.
  Device peer{base + "/peer", base + "/peer-saved"};
  fs::create_directories(peer.folder(), ec);
  if (!runner.Prepare(peer, {"sync", base + "/shared-peer"}, &failure)) return fail(2);
  for (int i = 0; i < kOtherImports; ++i) {
    if (!runner.Prepare(peer, {"import", "-r", outline}, &failure)) return fail(2);
  }
  if (!runner.Prepare(peer, {"sync"}, &failure, &sent)) return fail(2);
  for (const auto& entry : fs::directory_iterator(base + "/shared-other/arbo-sync", ec)) {
    fs::remove_all(base + "/shared/arbo-sync/" + entry.path().filename().string(), ec);
  }
  fs::copy(base + "/shared-peer/arbo-sync", base + "/shared/arbo-sync",
           fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
  if (std::regex_search(sent, m, std::regex("Sent ([0-9]+) operations"))) {
    rows.cmds[2].label =
        fmt::format("sync (receiving {} operations of a device in step)", m[1].str());
  }
  rows.measures[2] = runner.Time(self, {"sync"}, [&] { return self.Restore(); });

  // A writing command, joined or not, all in memory.
  const std::string memory = memoryFolder(base);
  fs::create_directories(memory + "/shared", ec);
  Device joined{memory + "/joined", memory + "/joined-saved"};
  Device plain{memory + "/plain", memory + "/plain-saved"};
  const std::vector<std::string> add = {"add", "-p", project, "Bench task"};
  if (!deviceFrom(db, joined, &failure) ||
      !runner.Prepare(joined, {"sync", memory + "/shared"}, &failure) ||
      !runner.Prepare(joined, add, &failure) || !joined.Save() ||
      !deviceFrom(db, plain, &failure) || !runner.Prepare(plain, add, &failure) || !plain.Save()) {
    fs::remove_all(memory, ec);
    return fail(3);
  }
  rows.measures[3] = runner.Time(joined, add, [&] { return joined.Restore(); });
  rows.measures[4] = runner.Time(plain, add, [&] { return plain.Restore(); });
  fs::remove_all(memory, ec);
  fs::remove_all(base, ec);
  return rows;
}

}  // namespace bench
