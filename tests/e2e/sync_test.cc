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

// The commit a work tree's HEAD names.
std::string trimmedHead(const Sandbox& sb, const std::string& dir) {
  RunResult r = sb.Exec({FindProgram("git"), "-C", dir, "rev-parse", "HEAD"}, GitEnv());
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

constexpr const char* kNoFolder =
    "No sync folder yet: run arbo sync DIR with a folder your devices share\n";

// A device: a sandbox in the memory-backed folder, and the replica it
// joins as (given, so that ties of the order fall the same way every run).
struct Device {
  explicit Device(char letter) : replica(16, letter) {}
  Sandbox sb{Folder()};
  std::string replica;

  // Joins dir; the run's output must be the joined line and then lines.
  void Join(const std::string& dir, const std::string& lines, RunOptions o = {}) {
    o.env["ARBO_SYNC_REPLICA"] = replica;
    ExpectRun(sb.Run({"sync", dir}, o), "Joined " + dir + " as device " + replica + "\n" + lines,
              "", 0);
  }
};

TEST(Sync, WithoutAFolderEveryFormSaysSoAndNothingIsCreated) {
  Sandbox sb(Folder());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sync"}, {"sync", "-s"}, {"sync", "--leave"}, {"sync", "-n"}}) {
    ExpectRun(sb.Run(args), "", kNoFolder, 1);
  }
  ExpectRun(sb.Run({"sync", sb.dir() + "/missing"}), "",
            "Couldn't sync: " + sb.dir() + "/missing: No such file or directory\n", 1);
  RunResult both = sb.Run({"sync", "-s", "x"});
  EXPECT_EQ(both.status, 2);
  EXPECT_TRUE(both.err.starts_with("Error: incorrect usage\n")) << both.err;
  EXPECT_FALSE(fs::exists(sb.dir() + "/arbo/history.db"));
}

// Three devices through one plain folder: joining with tasks and without,
// edits on each, a link that two devices' edits make a cycle of, refused
// once on every device; then the state, and leaving.
TEST(Sync, ThreeDevicesThroughAPlainFolderConverge) {
  Shared dir;
  Device a('a'), b('b'), c('c');
  Prepare(a.sb, {"add", "-r", "Plan trip"});
  Prepare(a.sb, {"add", "-p", "1", "Pack"});
  Prepare(a.sb, {"alias", "2", "pack"});
  Prepare(a.sb, {"add", "Milk"});
  a.Join(dir.path(), "Sent 7 operations\n");
  ExpectRun(a.sb.Run({"sync"}), "Nothing new\n", "", 0);
  b.Join(dir.path(), "Received 7 operations\n");
  Prepare(c.sb, {"add", "-r", "Bread"});
  c.Join(dir.path(), "Received 7 operations\nSent 1 operation\n");
  ExpectRun(a.sb.Run({"sync"}), "Received 1 operation\n", "", 0);
  // Local numbers differ; the tasks are the same.
  ExpectRun(a.sb.Run({"ls"}), "[ ] Bread (5)\n[ ] Plan trip (1)\n", "", 0);
  ExpectRun(c.sb.Run({"ls"}), "[ ] Bread (1)\n[ ] Plan trip (2)\n", "", 0);

  // Offline edits: each alone valid, together a cycle.
  // Plan trip under Bread on a, Bread under Plan trip on c: a's comes first
  // in the order (the same time, and a's replica sorts first).
  Prepare(a.sb, {"link", "5", "1"});
  Prepare(c.sb, {"link", "2", "1"});
  Prepare(b.sb, {"rename", "pack", "Pack bags"});
  const std::string refused =
      "Refused: link of \"Bread\" under \"Plan trip\": cycles are not allowed\n";
  ExpectRun(a.sb.Run({"sync"}), "Sent 1 operation\n", "", 0);
  ExpectRun(c.sb.Run({"sync"}), "Received 1 operation\n" + refused + "Sent 1 operation\n", "", 1);
  ExpectRun(b.sb.Run({"sync"}), "Received 3 operations\n" + refused + "Sent 1 operation\n", "", 1);
  ExpectRun(a.sb.Run({"sync"}), "Received 2 operations\n" + refused, "", 1);
  ExpectRun(c.sb.Run({"sync"}), "Received 1 operation\n", "", 0);
  for (Device* d : {&a, &b, &c}) ExpectRun(d->sb.Run({"sync"}), "Nothing new\n", "", 0);
  const std::string tasks = Tasks(a.sb);
  EXPECT_EQ(tasks, "Bread\n\tPlan trip\n\t\tPack bags\n");
  EXPECT_EQ(Tasks(b.sb), tasks);
  EXPECT_EQ(Tasks(c.sb), tasks);

  // The state: the folder, the other devices, nothing unsent; then a
  // change not yet sent.
  Prepare(b.sb, {"add", "Oat"});
  std::vector<std::string> others = {a.replica, c.replica};
  std::sort(others.begin(), others.end());
  auto upTo = [&](const std::string& r) { return r == a.replica ? "8" : "2"; };
  ExpectRun(b.sb.Run({"sync", "-s"}),
            "Folder: " + dir.path() + "\nDevice: " + b.replica + "\nDevices seen: 2\n  " +
                others[0] + " up to " + upTo(others[0]) + "\n  " + others[1] + " up to " +
                upTo(others[1]) + "\nNot yet sent: 2 operations\n",
            "", 0);
  ExpectRun(
      b.sb.Run({"sync", "/elsewhere"}), "",
      "Already syncing with " + dir.path() + "; run arbo sync --leave first to change folders\n",
      1);
  ExpectRun(b.sb.Run({"sync", "--leave"}), "Left " + dir.path() + "\n", "", 0);
  ExpectRun(b.sb.Run({"sync"}), "", kNoFolder, 1);
  // Its files stay for the others.
  EXPECT_EQ(Files(dir.path(), b.replica), (std::vector<std::string>{"1-1.ops"}));
}

// Three clones of one bare repository: each device pulls first, commits
// only its own files and pushes; a push refused because another device
// pushed in between is answered by pulling, applying and pushing again.
TEST(Sync, ThreeClonesOfABareRepository) {
  Shared root;
  Device a('a'), b('b'), c('c');
  const RunOptions git = GitEnv();
  const std::string remote = root.path() + "/tasks.git";
  ASSERT_EQ(a.sb.Exec({FindProgram("git"), "init", "--quiet", "--bare", remote}, git).status, 0);
  auto clone = [&](const std::string& name) {
    const std::string dir = root.path() + "/" + name;
    RunResult r = a.sb.Exec({FindProgram("git"), "clone", "--quiet", remote, dir}, git);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir;
  };
  const std::string da = clone("a"), db = clone("b"), dc = clone("c");
  // The user's own file in the work tree is none of sync's business.
  std::ofstream(da + "/notes.txt") << "mine\n";

  Prepare(a.sb, {"add", "-r", "Plan trip"});
  Prepare(a.sb, {"alias", "1", "trip"});
  a.Join(da, "Sent 2 operations\nPushed to origin\n", git);
  b.Join(db, "Received 2 operations\n", git);
  Prepare(c.sb, {"add", "-r", "Bread"});
  c.Join(dc, "Received 2 operations\nSent 1 operation\nPushed to origin\n", git);

  // b's push is refused once: a pushes from b's pre-push hook, after b
  // pulled. b then pulls again and receives a's new operations too.
  Prepare(b.sb, {"add", "-p", "trip", "Pack"});
  Prepare(a.sb, {"add", "-p", "trip", "Tickets"});
  const std::string hook = db + "/.git/hooks/pre-push";
  std::ofstream(hook) << "#!/bin/sh\n"
                      << "[ -e \"$0.done\" ] && exit 0\n"
                      << "touch \"$0.done\"\n"
                      << "XDG_CONFIG_HOME='" << a.sb.dir() << "' '" << ARBO_BINARY
                      << "' sync > /dev/null 2>&1\n";
  fs::permissions(hook, fs::perms::owner_all);
  ExpectRun(b.sb.Run({"sync"}, git), "Received 3 operations\nSent 2 operations\nPushed to origin\n",
            "", 0);
  ExpectRun(a.sb.Run({"sync"}, git), "Received 2 operations\n", "", 0);
  ExpectRun(c.sb.Run({"sync"}, git), "Received 4 operations\n", "", 0);
  ExpectRun(b.sb.Run({"sync"}, git), "Nothing new\n", "", 0);
  const std::string tasks = Tasks(a.sb);
  EXPECT_EQ(tasks, "Bread\nPlan trip\n\tPack\n\tTickets\n");
  EXPECT_EQ(Tasks(b.sb), tasks);
  EXPECT_EQ(Tasks(c.sb), tasks);

  // Nothing rewritten: every clone's history is in the remote's.
  for (const std::string& dir : {da, db, dc}) {
    RunResult r = a.sb.Exec({FindProgram("git"), "-C", remote, "merge-base", "--is-ancestor",
                             trimmedHead(a.sb, dir), "HEAD"},
                            git);
    EXPECT_EQ(r.status, 0) << dir << r.err;
  }
  RunResult status = a.sb.Exec({FindProgram("git"), "-C", da, "status", "--porcelain"}, git);
  EXPECT_EQ(status.out, "?? notes.txt\n");
}

// A configuration folder copied to another device (here another sandbox)
// goes on under the same replica: it is refused before it writes anything,
// and --new-device makes it a device of its own that duplicates nothing.
// The same for a device whose files were put back from an older copy in
// their own folder: its logs diverge from the files it already wrote.
TEST(Sync, ACopiedOrRestoredConfigurationIsRefusedUntilItIsANewDevice) {
  Shared dir;
  Device a('a'), copy('a');
  Prepare(a.sb, {"add", "-r", "Plan trip"});
  a.Join(dir.path(), "Sent 1 operation\n");
  fs::copy(a.sb.dir() + "/arbo", copy.sb.dir() + "/arbo", fs::copy_options::recursive);
  Prepare(copy.sb, {"add", "-r", "Bread"});
  Prepare(a.sb, {"add", "-r", "Milk"});
  const std::vector<std::string> before = Files(dir.path(), a.replica);
  ExpectRun(copy.sb.Run({"sync"}), "",
            "Couldn't sync: this configuration folder (device " + a.replica +
                ") was copied or moved here from where it joined " + dir.path() +
                "; to go on here as a new device, run arbo sync --new-device\n",
            1);
  EXPECT_EQ(Files(dir.path(), a.replica), before);
  ExpectRun(a.sb.Run({"sync"}), "Sent 1 operation\n", "", 0);
  RunResult renewed = copy.sb.Run({"sync", "--new-device"});
  const std::string prefix = "New device ";
  ASSERT_TRUE(renewed.out.starts_with(prefix)) << renewed.out << renewed.err;
  copy.replica = renewed.out.substr(prefix.size(), 16);
  EXPECT_NE(copy.replica, a.replica);
  ExpectRun(renewed,
            prefix + copy.replica + " (was device " + a.replica +
                ")\nReceived 1 operation\nSent 1 operation\n",
            "", 0);
  ExpectRun(a.sb.Run({"sync"}), "Received 1 operation\n", "", 0);
  EXPECT_EQ(Tasks(a.sb), "Bread\nMilk\nPlan trip\n");
  EXPECT_EQ(Tasks(copy.sb), Tasks(a.sb));

  // graph.db and history.db put back from a copy taken before the last
  // sync, in the same folder: the next file this device would write
  // collides with the one it wrote then.
  const std::string saved = a.sb.dir() + "/saved";
  fs::create_directory(saved);
  for (const char* f : {"graph.db", "history.db"}) fs::copy(a.sb.dir() + "/arbo/" + f, saved);
  Prepare(a.sb, {"add", "-r", "Cheese"});
  ExpectRun(a.sb.Run({"sync"}), "Sent 1 operation\n", "", 0);
  for (const char* f : {"graph.db", "history.db"}) {
    fs::copy(saved + "/" + f, a.sb.dir() + "/arbo/" + f, fs::copy_options::overwrite_existing);
  }
  Prepare(a.sb, {"add", "-r", "Butter"});
  const std::string written = Files(dir.path(), a.replica).back();
  ExpectRun(a.sb.Run({"sync"}), "",
            "Couldn't sync: " + dir.path() + "/arbo-sync/" + a.replica + "/" + written +
                " was not written by this device (device " + a.replica +
                "): this configuration folder was copied from another device, or restored from "
                "an older copy; to go on here as a new device, run arbo sync --new-device\n",
            1);
}

// graph.db put back from an older copy: its history, kept aside, took the
// sync state along. The next sync says how to join again, and joining
// again sends only the task that is new, as the same device.
TEST(Sync, AGraphPutBackFromAnOlderCopyJoinsAgainWithoutDuplicates) {
  Shared dir;
  Device a('a'), b('b');
  Prepare(a.sb, {"add", "-r", "Plan trip"});
  a.Join(dir.path(), "Sent 1 operation\n");
  b.Join(dir.path(), "Received 1 operation\n");
  const std::string graph = a.sb.dir() + "/arbo/graph.db", older = a.sb.dir() + "/older.db";
  fs::copy(graph, older);
  Prepare(a.sb, {"add", "-r", "Bread"});
  ExpectRun(a.sb.Run({"sync"}), "Sent 1 operation\n", "", 0);
  ExpectRun(b.sb.Run({"sync"}), "Received 1 operation\n", "", 0);

  fs::copy(older, graph, fs::copy_options::overwrite_existing);
  const std::string kept = a.sb.dir() + "/arbo/history.db.1";
  ExpectRun(
      a.sb.Run({"add", "-r", "Milk"}), "(2)\n",
      "History kept aside as " + kept + ": it belongs to another graph.db; a new history begins\n",
      0);
  const std::string message =
      "Couldn't sync: this device's sync state was kept aside in " + kept +
      " with a history that belongs to another graph.db (graph.db was replaced, or restored from "
      "an older copy); run arbo sync " +
      dir.path() +
      " to join again: the tasks the other devices know take their state there, and the others "
      "are sent as new\n";
  ExpectRun(a.sb.Run({"sync"}), "", message, 1);
  ExpectRun(a.sb.Run({"sync", "-s"}), "", message, 1);
  ExpectRun(a.sb.Run({"sync", dir.path()}),
            "Joined " + dir.path() + " again as device " + a.replica +
                ", with the sync state kept aside in " + kept + "\nSent 1 operation\n",
            "", 0);
  ExpectRun(b.sb.Run({"sync"}), "Received 1 operation\n", "", 0);
  EXPECT_EQ(Tasks(a.sb), "Bread\nMilk\nPlan trip\n");
  EXPECT_EQ(Tasks(b.sb), Tasks(a.sb));
  // The state kept aside is taken once: after leaving, the device is one
  // that never joined.
  ExpectRun(a.sb.Run({"sync", "--leave"}), "Left " + dir.path() + "\n", "", 0);
  ExpectRun(a.sb.Run({"sync"}), "", kNoFolder, 1);
}

// Files of other devices are untrusted: a damaged one is reported and
// nothing of it applied, a link where a file should be is not followed;
// the file mended, the next sync applies it.
TEST(Sync, ADamagedFileIsReportedAndNothingOfItApplied) {
  Shared dir;
  Device a('a'), b('b');
  Prepare(a.sb, {"add", "-r", "Plan trip"});
  a.Join(dir.path(), "Sent 1 operation\n");
  Prepare(b.sb, {"add", "-r", "Bread"});
  Prepare(b.sb, {"add", "-r", "Milk"});
  b.Join(dir.path(), "Received 1 operation\nSent 2 operations\n");
  const std::string file = dir.path() + "/arbo-sync/" + b.replica + "/1-2.ops";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string damaged = bytes;
  damaged[damaged.find("Milk")] = 'S';
  std::ofstream(file, std::ios::binary) << damaged;
  fs::create_symlink(a.sb.dbPath(), dir.path() + "/arbo-sync/" + b.replica + "/3-3.ops");
  // The link is found as the folder is listed, before any file is read.
  const std::string own = dir.path() + "/arbo-sync/" + b.replica;
  ExpectRun(a.sb.Run({"sync"}), "",
            "Damaged: " + own + "/3-3.ops: not a regular file\nDamaged: " + own +
                "/1-2.ops: the file's checksum does not match\n",
            1);
  EXPECT_EQ(Tasks(a.sb), "Plan trip\n");

  fs::remove(dir.path() + "/arbo-sync/" + b.replica + "/3-3.ops");
  std::ofstream(file, std::ios::binary) << bytes;
  ExpectRun(a.sb.Run({"sync"}), "Received 2 operations\n", "", 0);
  EXPECT_EQ(Tasks(a.sb), Tasks(b.sb));
}

// Two syncs of one device at once: the second waits for the first.
TEST(Sync, ASecondSyncOfTheDeviceWaits) {
  Shared dir;
  Device a('a');
  Prepare(a.sb, {"add", "-r", "Plan trip"});
  a.Join(dir.path(), "Sent 1 operation\n");
  Prepare(a.sb, {"add", "-r", "Bread"});
  // The first sync, as this test holds its lock.
  const int fd = open((a.sb.dir() + "/arbo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  pid_t second = Start(a.sb, {"sync"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << "it did not wait";
  EXPECT_EQ(Files(dir.path(), a.replica), (std::vector<std::string>{"1-1.ops"}));
  close(fd);
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Files(dir.path(), a.replica), (std::vector<std::string>{"1-1.ops", "2-2.ops"}));
}

// kill -9 at any moment of a sync loses nothing: the next sync finishes the
// work, and the other device gets every task once. Then the folder put back
// from an old copy brings nothing twice, and loses nothing: the device
// writes its lost file again.
TEST(Sync, KilledSyncsLoseNothingAndAnOldFolderDuplicatesNothing) {
  Shared dir;
  Device a('a'), b('b');
  std::string outline;
  for (int i = 0; i < 300; ++i) outline += "Task " + std::to_string(i) + "\n\tStep\n";
  RunOptions in;
  in.stdin_text = outline;
  ASSERT_EQ(a.sb.Run({"import", "-r"}, in).status, 0);
  std::mt19937 rng(29);
  for (int trial = 0; trial < 4; ++trial) {
    if (trial > 0) Prepare(a.sb, {"add", "-r", "Trial " + std::to_string(trial)});
    pid_t pid = Start(a.sb, {"sync", dir.path()});
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 400)(rng)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  RunResult last = a.sb.Run({"sync", dir.path()});
  EXPECT_EQ(last.err, "");
  EXPECT_EQ(last.status, 0);
  ExpectRun(a.sb.Run({"sync"}), "Nothing new\n", "", 0);
  RunResult joined = b.sb.Run({"sync", dir.path()});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.status, 0);
  const std::string tasks = Tasks(a.sb);
  EXPECT_EQ(std::count(tasks.begin(), tasks.end(), '\n'), 603) << tasks;
  EXPECT_EQ(Tasks(b.sb), tasks);

  // The folder as it was, put back after more was sent.
  const std::string old = dir.path() + "-old";
  fs::copy(dir.path(), old, fs::copy_options::recursive);
  Prepare(a.sb, {"add", "-r", "Later"});
  ExpectRun(a.sb.Run({"sync"}), "Sent 1 operation\n", "", 0);
  ExpectRun(b.sb.Run({"sync"}), "Received 1 operation\n", "", 0);
  fs::remove_all(dir.path());
  fs::rename(old, dir.path());
  // a writes its lost file again, with the same bytes; a device joining
  // now gets everything, nobody anything twice.
  ExpectRun(a.sb.Run({"sync"}), "Wrote again 1 file the folder had lost\n", "", 0);
  ExpectRun(b.sb.Run({"sync"}), "Nothing new\n", "", 0);
  Device c('c');
  RunResult late = c.sb.Run({"sync", dir.path()});
  EXPECT_EQ(late.err, "");
  const std::string after = Tasks(a.sb);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 604);
  EXPECT_EQ(Tasks(b.sb), after);
  EXPECT_EQ(Tasks(c.sb), after);
}

// A day a device removed and a merge made again (another device had given
// it a task meanwhile) has one date node: an undo of the removal, which
// would put the old node back beside the new one, is refused and changes
// nothing; the devices still agree.
TEST(Sync, UndoPutsBackNoSecondNodeOfADayAMergeMadeAgain) {
  Shared dir;
  Device a('a'), b('b');
  Prepare(a.sb, {"add", "-p", "2031-01-10", "Pack"});
  Prepare(a.sb, {"add", "-r", "Trip"});
  // A link of its own keeps the links' numbers rising, so that the one the
  // undo would put back finds its number free.
  Prepare(a.sb, {"add", "-p", "3", "Tickets"});
  a.Join(dir.path(), "Sent 6 operations\n");
  b.Join(dir.path(), "Received 6 operations\n");
  Prepare(b.sb, {"add", "-p", "2031-01-10", "Milk"});
  ExpectRun(b.sb.Run({"sync"}), "Sent 2 operations\n", "", 0);
  // Two more changes first, so that a's removal comes after Milk's link
  // in the order.
  Prepare(a.sb, {"add", "-r", "Oat"});
  Prepare(a.sb, {"add", "-r", "Rye"});
  Prepare(a.sb, {"rm", "-r", "1"});
  ExpectRun(a.sb.Run({"sync"}),
            "Received 2 operations\nRefused: day 2031-01-10 kept: it holds tasks given to it "
            "meanwhile\nSent 3 operations\n",
            "", 1);
  const std::string rows = Rows(a.sb);
  for (int i = 0; i < 2; ++i) {
    RunResult r = a.sb.Run({"undo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(WithoutTime(r.err),
              "Couldn't undo arbo rm -r 1: day 2031-01-10 was made again since, as (7)\n");
    EXPECT_EQ(Rows(a.sb), rows);
  }
  ExpectRun(a.sb.Run({"sync"}), "Nothing new\n", "", 0);
  RunResult got = b.sb.Run({"sync"});
  EXPECT_EQ(got.err, "");
  const std::string day = "[ ] 2031-01-10 (7)\n \u2514\u2500\u2500[ ] Milk (8)\n";
  ExpectRun(a.sb.Run({"tree", "7"}), day, "", 0);
  EXPECT_EQ(Tasks(b.sb), Tasks(a.sb));
}

// Completion that a parent takes from its children comes out the same on
// every device, also for rows an import of an export stored as given
// (which may break the derived rule): the merge derives it, on the
// importing device too, whether it imported before joining or after.
TEST(Sync, DerivedCompletionOfImportedRowsIsTheSameOnEveryDevice) {
  auto exported = [](const std::string& parent, const std::string& child) {
    return "{\"format\":\"arbo\",\"version\":1,\"nodes\":[{\"id\":1,\"name\":\"p\",\"alias\":null,"
           "\"created\":\"2030-12-25T05:00:00Z\",\"completed\":" +
           parent +
           "},{\"id\":2,\"name\":\"k\",\"alias\":null,\"created\":\"2030-12-13T10:00:00Z\","
           "\"completed\":" +
           child + "}],\"links\":[{\"origin\":1,\"destination\":2}]}";
  };
  const std::string done = "\"2031-01-01T08:00:00Z\"";
  struct Case {
    std::string name;
    std::string document;
    std::string tree;  // tree 1 on both devices after the syncs
  };
  const std::vector<Case> cases = {
      {"completed parent of an open child", exported(done, "null"),
       "[ ] p (1)\n \u2514\u2500\u2500[ ] k (2)\n"},
      {"open parent of a completed child", exported("null", done),
       "[x] p (1)\n \u2514\u2500\u2500[x] k (2)\n"},
  };
  for (const Case& c : cases) {
    for (bool joinedFirst : {false, true}) {
      SCOPED_TRACE(c.name + (joinedFirst ? ", imported after joining" : ", imported first"));
      Shared dir;
      Device a('a'), b('b');
      RunOptions in;
      in.stdin_text = c.document;
      if (joinedFirst) a.Join(dir.path(), "Nothing new\n");
      ExpectRun(a.sb.Run({"import", "-r"}, in), "Imported 2 nodes and 1 links\n", "", 0);
      // Two made, a link, and the completion the import gave.
      if (joinedFirst) {
        ExpectRun(a.sb.Run({"sync"}), "Sent 4 operations\n", "", 0);
      } else {
        a.Join(dir.path(), "Sent 4 operations\n");
      }
      b.Join(dir.path(), "Received 4 operations\n");
      ExpectRun(a.sb.Run({"sync"}), "Nothing new\n", "", 0);
      for (Device* d : {&a, &b}) ExpectRun(d->sb.Run({"tree", "1"}), c.tree, "", 0);
      const RunResult rows = a.sb.Run({"export", "-j"});
      EXPECT_EQ(rows.status, 0);
      EXPECT_EQ(b.sb.Run({"export", "-j"}).out, rows.out);
    }
  }
}

// A task two devices removed, which one of them took back by undo: the
// other device gets it again from the merge, and its own undo of the
// removal, which would put its old row back beside it, is refused.
TEST(Sync, UndoPutsBackNoTaskAMergeMadeAgain) {
  Shared dir;
  Device a('a'), b('b');
  Prepare(a.sb, {"add", "-r", "Milk"});
  // A row made after it, so that the merge gives Milk another number.
  Prepare(a.sb, {"add", "-r", "Oat"});
  a.Join(dir.path(), "Sent 2 operations\n");
  b.Join(dir.path(), "Received 2 operations\n");
  Prepare(a.sb, {"rm", "1"});
  Prepare(b.sb, {"rm", "1"});
  ExpectRun(a.sb.Run({"sync"}), "Sent 1 operation\n", "", 0);
  RunResult removed = b.sb.Run({"sync"});
  EXPECT_EQ(removed.err, "");
  EXPECT_EQ(a.sb.Run({"undo"}).status, 0);
  RunResult back = a.sb.Run({"sync"});
  EXPECT_EQ(back.err, "");
  RunResult got = b.sb.Run({"sync"});
  EXPECT_EQ(got.err, "");
  ExpectRun(b.sb.Run({"ls"}), "[ ] Milk (3)\n[ ] Oat (2)\n", "", 0);
  const std::string rows = Rows(b.sb);
  RunResult r = b.sb.Run({"undo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(WithoutTime(r.err), "Couldn't undo arbo rm 1: task (1) was made again since, as (3)\n");
  EXPECT_EQ(Rows(b.sb), rows);
  for (Device* d : {&a, &b}) {
    RunResult last = d->sb.Run({"sync"});
    EXPECT_EQ(last.err, "");
  }
  EXPECT_EQ(Tasks(b.sb), "Milk\nOat\n");
  EXPECT_EQ(Tasks(a.sb), Tasks(b.sb));
}

// A sync leaves the completion that local commands gave as it was: a
// parent whose last open child is checked, unlinked or removed takes the
// latest time of its children, on this device and in the merge alike,
// whatever the order they were linked in; an uncheck of an open parent
// opens what is below it on every device.
TEST(Sync, ASyncKeepsTheCompletionLocalCommandsGave) {
  struct Case {
    std::vector<std::string> command;  // at 1926000000, on p (1) or its open child y (4)
    std::string parent;                // p's completion after it
  };
  const std::vector<Case> cases = {
      {{"check", "4"}, "1926000000\n"},
      {{"unlink", "1", "4"}, "1925900000\n"},
      {{"rm", "4"}, "1925900000\n"},
      {{"uncheck", "1"}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    Shared dir;
    Device a('a'), b('b');
    for (const char* name : {"p", "x", "w", "y"}) Prepare(a.sb, {"add", "-r", name});
    // Linked last made first: y, w, x.
    Prepare(a.sb, {"link", "1", "4", "3", "2"});
    a.Join(dir.path(), "Sent 7 operations\n");
    ExpectRun(a.sb.Run({"check", "2"}, AtTime(1925900000)), "", "", 0);
    ExpectRun(a.sb.Run({"check", "3"}, AtTime(1925800000)), "", "", 0);
    ExpectRun(a.sb.Run({"sync"}), "Sent 2 operations\n", "", 0);
    RunResult last = a.sb.Run(c.command, AtTime(1926000000));
    EXPECT_EQ(last.err, "");
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(a.sb.Sql("SELECT node_completed FROM nodes WHERE node_id = 1"), c.parent);
    // A later change, so that the sync merges.
    Prepare(a.sb, {"add", "-r", "z"});
    const std::string rows = Rows(a.sb);
    RunResult sent = a.sb.Run({"sync"});
    EXPECT_EQ(sent.err, "");
    EXPECT_EQ(Rows(a.sb), rows);
    RunResult joined = b.sb.Run({"sync", dir.path()});
    EXPECT_EQ(joined.err, "");
    const std::string nodes = "SELECT * FROM nodes ORDER BY node_name";
    EXPECT_EQ(b.sb.Sql(nodes), a.sb.Sql(nodes));
  }
}

// A merging sync leaves the completion a removal or an undo gave as it
// was: the merge replays the change's operations one by one, and no step
// of them may judge a node the change did not (a node about to be removed
// taking its completed child's completion up to its parent, a parent
// opened by a child put back before its completion is), nor judge a
// parent before its children are as the change left them.
TEST(Sync, AMergeReplaysARemovalAndAnUndoAsTheyWere) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> made;  // each a second later than the one before
    std::vector<std::string> command;
  };
  const std::vector<Case> cases = {
      // g -> p -> {y open, x done}: g is left without children, open.
      {"removal of a parent with a completed child",
       {{"add", "-r", "g"},
        {"add", "-p", "1", "p"},
        {"add", "-p", "2", "y"},
        {"add", "-p", "2", "x"},
        {"check", "4"}},
       {"rm", "2"}},
      // g -> {p, q}: g completed with q, p checked again later; a task
      // added under p and taken back: p and g get their own times back.
      {"undo of a task added under a completed parent",
       {{"add", "-r", "g"},
        {"add", "-p", "1", "p"},
        {"add", "-p", "1", "q"},
        {"check", "2"},
        {"check", "3"},
        {"check", "2"},
        {"add", "-p", "2", "n"}},
       {"undo"}},
      // p completed with c, c checked again later, removed and put back:
      // p keeps its own time.
      {"undo of a removal of a child checked again",
       {{"add", "-r", "p"}, {"add", "-p", "1", "c"}, {"check", "2"}, {"check", "2"}, {"rm", "2"}},
       {"undo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shared dir;
    Device a('a');
    a.Join(dir.path(), "Nothing new\n");
    int64_t now = 1925800000;
    for (const auto& args : c.made) {
      RunResult r = a.sb.Run(args, AtTime(now += 1000));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
    RunResult before = a.sb.Run({"sync"});
    EXPECT_EQ(before.err, "");
    EXPECT_EQ(before.status, 0);
    RunResult last = a.sb.Run(c.command, AtTime(now += 1000));
    EXPECT_EQ(last.status, 0) << last.err;
    // A later change, so that the sync merges.
    Prepare(a.sb, {"add", "-r", "z"});
    const std::string rows = Rows(a.sb);
    RunResult sent = a.sb.Run({"sync"});
    EXPECT_EQ(sent.err, "");
    EXPECT_EQ(Rows(a.sb), rows);
  }
}

}  // namespace
}  // namespace e2e
