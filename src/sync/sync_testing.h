// Test helpers of the sync engine: devices in temporary folders, changed
// through the storage face as the commands change them (each change a run
// of its own, recorded), and synced through files held in memory.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/db.h"
#include "db/temp_dir_testing.h"
#include "sync/engine.h"

namespace syncing::testing {

class Device {
 public:
  // The device's engine merges as the options say.
  explicit Device(Options options = {}) : options_(options) {
    // graph.db exists before the engine opens it.
    Do([](db::Database&) { return 0; });
  }

  // Every change is recorded with its intents (a failure to record them
  // would be caught up at the next sync, hiding it), unless allowed.
  ~Device() {
    if (!allowUnrecorded_) {
      EXPECT_TRUE(notRecorded_.empty()) << notRecorded_.front();
    }
  }
  void AllowUnrecorded() { allowUnrecorded_ = true; }

  const std::string& Dir() const { return dir_.path(); }

  // Runs one command's changes on a connection of its own, recorded.
  template <typename F>
  auto Do(F body) -> std::invoke_result_t<F, db::Database&> {
    auto opened = db::Database::New(dir_.File("graph.db"));
    EXPECT_TRUE(opened.has_value());
    auto& database = **opened;
    database.RecordChanges(dir_.File("history.db"), "test",
                           [this](const db::Error& e) { notRecorded_.push_back(e.Message()); });
    auto result = body(database);
    EXPECT_TRUE(database.Close().has_value());
    return result;
  }

  // Takes back the newest change, as `undo` does (which records nothing
  // of its own in the history).
  db::UndoResult Undo() {
    auto opened = db::Database::New(dir_.File("graph.db"));
    EXPECT_TRUE(opened.has_value());
    auto result = (*opened)->Undo(dir_.File("history.db"));
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().Message());
    EXPECT_TRUE((*opened)->Close().has_value());
    return result ? *result : db::UndoResult{};
  }

  // A new task under the day or node; its local number.
  int64_t Add(const std::string& name, const db::Parent& parent = db::Parent::Day("2027-01-02")) {
    return Do([&](db::Database& d) {
      auto node = d.AddNode(name, parent);
      EXPECT_TRUE(node.has_value()) << (node ? "" : node.error().Message());
      return node ? (*node)->ID : 0;
    });
  }

  std::unique_ptr<Engine> Open() {
    auto engine = Engine::Open(Dir(), options_);
    EXPECT_TRUE(engine.has_value()) << (engine ? "" : engine.error().Message());
    return engine ? std::move(*engine) : nullptr;
  }

  void Join() {
    auto e = Open();
    auto st = e->Join();
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  }

  // Writes every operation not yet written into the shared folder.
  void Send(std::map<std::string, std::string>& folder) {
    auto e = Open();
    while (true) {
      auto out = e->TakeOutgoing(4096);
      ASSERT_TRUE(out.has_value()) << out.error().Message();
      if (!*out) break;
      folder[fmt::format("{}/{}-{}", (*out)->replica, (*out)->first, (*out)->last)] = (*out)->bytes;
      ASSERT_TRUE(e->MarkWritten((*out)->last).has_value());
    }
  }

  // Reads every file of the folder and merges.
  Report Receive(const std::map<std::string, std::string>& folder) {
    auto e = Open();
    std::vector<Incoming> files;
    for (const auto& [name, bytes] : folder) files.push_back(Incoming{name, bytes});
    auto report = e->Receive(files);
    EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().Message());
    return report ? *report : Report{};
  }

  void Sync(std::map<std::string, std::string>& folder) {
    Send(folder);
    Receive(folder);
  }

  std::string State() const {
    auto s = LogicalState(dir_.path());
    EXPECT_TRUE(s.has_value());
    return s ? *s : std::string();
  }

  const std::vector<std::string>& NotRecorded() const { return notRecorded_; }

 private:
  Options options_;
  db::testing::TempDir dir_;
  std::vector<std::string> notRecorded_;
  bool allowUnrecorded_ = false;
};

}  // namespace syncing::testing
