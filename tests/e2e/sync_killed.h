// The fixture of the tests of sync under kill -9 at each of its steps in
// turn (sync_killed_*_test.cc): the run is killed before its first,
// second, ... call that makes a write last or visible (preload/kill_at.cc),
// until one runs to its end. After each kill the next sync finishes the
// work, and the devices end as they end without a kill: nothing lost,
// nothing twice. Each case is a test program of its own, so that they run
// at once.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {

// The tasks by name, each with its alias, times and parents by name, in one
// order: equal on devices that hold the same, whatever their local numbers.
inline std::string ByName(const Sandbox& sb) {
  return sb.Sql(
      "SELECT n.node_name, coalesce(n.node_alias, ''), n.node_created, "
      "coalesce(n.node_completed, '-'), (SELECT coalesce(group_concat(name, ','), '') FROM "
      "(SELECT p.node_name AS name FROM links l JOIN nodes p ON p.node_id = l.origin_id WHERE "
      "l.dest_id = n.node_id ORDER BY 1)) FROM nodes n ORDER BY 1, 2, 3, 4, 5");
}

inline std::string Twice(const Sandbox& sb) {
  return sb.Sql("SELECT node_name FROM nodes GROUP BY node_name HAVING count(*) > 1");
}

// A folder's files, kept to be put back in the same folder (sync knows a
// configuration folder by its inode: one made anew is a copy).
class Kept {
 public:
  Kept(const std::string& folder, const std::string& keep) : folder_(folder), keep_(keep) {
    std::filesystem::remove_all(keep_);
    std::filesystem::copy(folder_, keep_, std::filesystem::copy_options::recursive);
  }
  void PutBack() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      std::filesystem::remove_all(entry.path());
    std::filesystem::copy(keep_, folder_, std::filesystem::copy_options::recursive);
  }

 private:
  std::string folder_, keep_;
};

// The local number of the node of that name, as commands name it.
inline std::string Id(const Sandbox& sb, const std::string& name) {
  std::string id = sb.Sql("SELECT node_id FROM nodes WHERE node_name = '" + name + "'");
  if (!id.empty()) id.pop_back();
  return id;
}

inline RunResult Sync(const Sandbox& sb, const std::vector<std::string>& args, long killAt = 0) {
  RunOptions o = Options();
  if (killAt > 0) {
    o.env["LD_PRELOAD"] = KILL_AT_LIBRARY;
    o.env["ARBO_KILL_AT"] = std::to_string(killAt);
    o.env["ASAN_OPTIONS"] = AsanOptions() + ":verify_asan_link_order=0";
  }
  return sb.Run(args, o);
}

inline void Ok(const Sandbox& sb, const std::vector<std::string>& args,
               const std::string& input = "") {
  RunOptions o = Options();
  o.stdin_text = input;
  RunResult r = sb.Run(args, o);
  ASSERT_EQ(r.status, 0) << r.err;
}

// Devices a and b in step through a shared folder, each with changes of its
// own since (b's written to the folder, a's not yet sent, a removal taken
// back among them), and c with tasks of its own that has not joined.
class SyncKilled : public ::testing::Test {
 protected:
  SyncKilled() : root_(Folder() + "/arbo-killed-" + std::to_string(::getpid())) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(shared());
    a_ = std::make_unique<Sandbox>(root_);
    b_ = std::make_unique<Sandbox>(root_);
    c_ = std::make_unique<Sandbox>(root_);
  }
  ~SyncKilled() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void SetUp() override {
    Sandbox &a = *a_, &b = *b_, &c = *c_;
    Ok(a, {"import", "-r"}, "project\n\tstep one\n\tstep two\nerrand\n");
    Ok(b, {"import", "-r"}, "garden\n\tseeds\n");
    Ok(c, {"import", "-r"}, "trip\n\ttickets\n");
    for (const Sandbox* d : {&a, &b, &a, &b}) {
      RunResult r = d->Run({"sync", shared()}, Options());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    ASSERT_EQ(ByName(a), ByName(b));
    Ok(b, {"rename", Id(b, "errand"), "errand today"});
    Ok(b, {"add", "-p", Id(b, "project"), "step three"});
    Ok(b, {"sync"});
    Ok(a, {"add", "-p", Id(a, "garden"), "water"});
    Ok(a, {"rm", "-r", Id(a, "project")});
    Ok(a, {"undo"});
    Ok(a, {"check", Id(a, "seeds")});
  }

  const std::string shared() const { return root_ + "/shared"; }

  // Kills the device's sync (args) at each of its steps in turn; after
  // each kill, the devices sync until all hold all, and must end as they
  // end without a kill. The number of steps. c syncs only when it is the
  // device (it joins then).
  long KilledAtEachStep(const Sandbox& device, const std::vector<std::string>& args) {
    std::vector<const Sandbox*> all = {a_.get(), b_.get(), c_.get()};
    std::vector<std::unique_ptr<Kept>> kept;
    for (size_t i = 0; i < all.size(); ++i) {
      kept.push_back(
          std::make_unique<Kept>(all[i]->dir() + "/arbo", root_ + "/kept-" + std::to_string(i)));
    }
    kept.push_back(std::make_unique<Kept>(shared(), root_ + "/kept-shared"));
    // The killed run again, then the others, then it once more: all hold all.
    auto finish = [&]() {
      std::vector<std::pair<const Sandbox*, std::vector<std::string>>> runs = {{&device, args}};
      for (const Sandbox* d : all) {
        if (d != &device && d != c_.get()) runs.push_back({d, {"sync"}});
      }
      runs.push_back({&device, {"sync"}});
      for (const auto& [d, run] : runs) {
        RunResult r = Sync(*d, run);
        EXPECT_LE(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err.find("Damaged"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Couldn't"), std::string::npos) << r.err;
      }
    };
    // Without a kill: what every killed run must end as.
    finish();
    const std::string expected = ByName(device);
    EXPECT_EQ(ByName(*a_), expected);
    EXPECT_EQ(ByName(*b_), expected);
    EXPECT_EQ(Twice(device), "");

    for (long at = 1; at < 1000 && !HasFailure(); ++at) {
      SCOPED_TRACE("killed at step " + std::to_string(at));
      for (const auto& k : kept) k->PutBack();
      const RunResult killed = Sync(device, args, at);
      if (killed.status != 128 + 9) {
        // Fewer steps than that: the run ended on its own.
        EXPECT_LE(killed.status, 1) << killed.out << killed.err;
        return at - 1;
      }
      finish();
      EXPECT_EQ(ByName(*a_), expected);
      EXPECT_EQ(ByName(*b_), expected);
      EXPECT_EQ(ByName(device), expected);
      EXPECT_EQ(Twice(device), "");
    }
    return 0;
  }

  std::string root_;
  std::unique_ptr<Sandbox> a_, b_, c_;
};

}  // namespace e2e
