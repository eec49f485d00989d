// The convergence test's world: three devices, each a private
// configuration folder with a view of the shared folder of its own, and a
// file syncer between the views that the test drives (it copies the files
// one view has and another lacks, all of them or a random part, in a
// random order), so that devices are offline, partitioned, and see each
// other's files in different orders.
//
// A run of the test is a list of steps; the same steps applied to a fresh
// world replay it, which is how a failure is made small and printed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "harness.h"

namespace synctest {

constexpr int kDevices = 3;

struct Step {
  enum class Kind {
    kRun,     // device runs args with input as standard input
    kSync,    // device runs sync (naming its view of the folder the first time)
    kCopy,    // the syncer copies files from the view of `from` to that of device
    kCheck,   // everyone who joined sends and applies everything; then the checks
    kRace,    // device runs sync and, at the same moment, args (add or sync)
    kKill,    // device runs sync and kills it (SIGKILL) after `part` microseconds
    kBackup,  // device copies its graph.db aside the first time; later it puts the
              // copy back, runs args (a new task: the change that keeps its history
              // aside) and syncs naming its view (joining again from that history)
  };
  Kind kind = Kind::kRun;
  int device = 0;
  int from = 0;
  uint64_t part = 0;  // kCopy: 0 copies every missing file; else the seed of a part
  std::vector<std::string> args;
  std::string input;
  int64_t now = 0;  // the clock of the step; each device's clock is off by a skew of its own
};

// What the world counts while it runs.
struct Totals {
  int64_t runs = 0, refusedRuns = 0, syncs = 0, races = 0, kills = 0, copies = 0, files = 0;
  int64_t checks = 0;
  int64_t reported = 0;            // lines of sync reports that name a refusal
  int64_t refused = 0;             // distinct refusals of the merged order seen at the checks
  int64_t sent = 0, received = 0;  // operations, as the syncs' reports give them
  int64_t putBack = 0;             // graph.db put back from an older copy, then joined again
};

class World {
 public:
  // seed gives the devices' replica identifiers.
  explicit World(uint64_t seed);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Applies the step; "" when every check after it held, else what failed.
  // Steps that touch one device only (Local) may be applied at once from
  // several threads, each for a device of its own.
  std::string Apply(const Step& step);
  static bool Local(const Step& step) {
    return step.kind != Step::Kind::kCopy && step.kind != Step::Kind::kCheck;
  }

  const e2e::Sandbox& Box(int device) const { return *boxes_[device]; }
  bool Joined(int device) const { return joined_[device]; }
  const Totals& Counts() const { return totals_; }

  // What the world did so far as a shell script that does it again (with
  // the program and the fixed clock of the test build).
  std::string Script() const;

  // Whether a line of a sync report names a refused change.
  static bool IsRefusal(const std::string& line);

 private:
  e2e::RunResult exec(int device, const std::vector<std::string>& args, const std::string& input,
                      int64_t now, bool leaks) const;
  // The run as a line of the script.
  std::string line(int device, const std::vector<std::string>& args, const std::string& input,
                   int64_t now) const;
  std::string run(const Step& step);
  std::string sync(int device, int64_t now, const Step* race);
  void copy(int from, int to, uint64_t part);
  std::string kill(int device, int64_t now, uint64_t micros);
  std::string backup(const Step& step);
  std::string check(int64_t now);
  std::string checkDevice(int device);
  std::set<std::string> files(int device) const;
  void note(const std::string& lines);                  // to the script
  void count(const std::function<void(Totals&)>& add);  // to the totals
  // Takes in what the step on the device changed in its graph: what a
  // command removed may go; what a sync takes away must have been removed
  // by a command somewhere, or (a link) be named by a refusal in its report.
  std::string follow(int device, bool command, const std::vector<std::string>& refusals);

  std::string root_;
  std::vector<std::unique_ptr<e2e::Sandbox>> boxes_;
  bool joined_[kDevices] = {};
  std::vector<std::string> views_;
  // The operations each device held refused after its last sync.
  std::set<std::string> refusedOps_[kDevices];
  std::set<std::string> distinctRefused_;
  std::mutex mu_;  // guards what devices share: the totals, the script, removed_, unlinked_
  Totals totals_;
  std::vector<Global> last_;       // each device's graph after its last step
  std::set<std::string> removed_;  // nodes a command took away on some device
  std::set<std::pair<std::string, std::string>> unlinked_;  // links so taken away
  std::string script_;                                      // what was done, as lines of the script
  std::string replicas_[kDevices];                          // each device's replica identifier
  std::string lastSync_[kDevices];                          // the output of its last sync
};

}  // namespace synctest
