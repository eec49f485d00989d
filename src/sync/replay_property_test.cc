// The merge judges a link as a local command does: random links among a
// few tasks, tried both through the storage (which judges with the
// multitree rules) and in a replayed state, get the same verdicts.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "db/db.h"
#include "db/temp_dir_testing.h"
#include "sync/replay.h"

namespace syncing {
namespace {

RC_GTEST_PROP(ReplayProperty, LinksAreJudgedAsTheStorageJudgesThem, ()) {
  const int n = *rc::gen::inRange(2, 9);
  db::testing::TempDir dir;
  auto opened = db::Database::New(dir.File("graph.db"));
  RC_ASSERT(opened.has_value());
  auto& d = **opened;
  State state;
  std::vector<int64_t> ids;
  for (int i = 0; i < n; ++i) {
    auto node = d.AddNode(fmt::format("t{}", i), db::Parent());
    RC_ASSERT(node.has_value());
    ids.push_back((*node)->ID);
    db::SyncOp op = db::MakeOp(db::SyncOp::Kind::New, fmt::format("0123456789abcdef.{}", i + 1), {},
                               fmt::format("t{}", i), 0);
    HeldOp held{"0123456789abcdef", op};
    std::vector<Refusal> ignored;
    Replay(std::span<const HeldOp>(&held, 1), state, ignored);
  }
  const int tries = *rc::gen::inRange(1, 25);
  for (int t = 0; t < tries; ++t) {
    const int o = *rc::gen::inRange(0, n);
    const int e = *rc::gen::inRange(0, n);
    if (o == e) continue;
    auto stored = d.AddLink(db::Parent(ids[o]), ids[e]);
    const std::string local = stored ? std::string() : stored.error().Message();
    const std::string merged = JudgeLink(state, o, e);
    RC_ASSERT(local == merged);
    if (merged.empty()) {
      db::SyncOp op = db::MakeOp(db::SyncOp::Kind::Link, fmt::format("0123456789abcdef.{}", o + 1),
                                 fmt::format("0123456789abcdef.{}", e + 1));
      HeldOp held{"0123456789abcdef", op};
      std::vector<Refusal> refusals;
      Replay(std::span<const HeldOp>(&held, 1), state, refusals);
      RC_ASSERT(refusals.empty());
    }
  }
  RC_ASSERT(d.Close().has_value());
}

}  // namespace
}  // namespace syncing
