// End-to-end tests of sync: devices (sandboxes) that share a plain folder
// or clones of one bare git repository, the state and leaving, a
// configuration folder copied to a second device, damaged files, two syncs
// at once and syncs killed midway.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// git set up by the environment alone, the same on every machine.
RunOptions GitEnv(RunOptions o = {}) {
  o.env["GIT_CONFIG_GLOBAL"] = "/dev/null";
  o.env["GIT_CONFIG_NOSYSTEM"] = "1";
  o.env["GIT_AUTHOR_NAME"] = o.env["GIT_COMMITTER_NAME"] = "Test";
  o.env["GIT_AUTHOR_EMAIL"] = o.env["GIT_COMMITTER_EMAIL"] = "test@example.org";
  return o;
}

// A temporary folder outside every sandbox: the folder the devices share.
class Shared {
 public:
  Shared() {
    std::string templ = Folder() + "/arbo-shared-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path_ = templ;
  }
  ~Shared() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The replica named in the "Joined DIR as device R" line.
std::string Replica(const std::string& out) {
  std::smatch m;
  static const std::regex joined("as device ([0-9a-f]{16})\n");
  return std::regex_search(out, m, joined) ? m[1].str() : "";
}

// The device's tasks as export writes them: equal on devices that converged.
std::string Tasks(const Sandbox& sb) {
  RunResult r = sb.Run({"export"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The files of a replica's folder, by name.
std::vector<std::string> Files(const std::string& dir, const std::string& replica) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir + "/arbo-sync/" + replica, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

constexpr const char* kNoFolder =
    "No sync folder yet: run arbo sync DIR with a folder your devices share\n";

TEST(Sync, WithoutAFolderEveryFormSaysSoAndNothingIsCreated) {
  Sandbox sb(Folder());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sync"}, {"sync", "-s"}, {"sync", "--leave"}}) {
    ExpectRun(sb.Run(args), "", kNoFolder, 1);
  }
  ExpectRun(sb.Run({"sync", sb.dir() + "/missing"}), "",
            "Couldn't sync: " + sb.dir() + "/missing: No such file or directory\n", 1);
  ExpectRun(sb.Run({"sync", "-s", "x"}), "", "", 2);
  EXPECT_EQ(HistorySql(sb, "SELECT count(*) FROM h.sqlite_master WHERE name LIKE 'sync%'"), "0\n");
}

}  // namespace
}  // namespace e2e
