#include "sync/replay_state.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "sync/ops_testing.h"

namespace syncing {
namespace {

// Every operation of three random replicas, in the total order.
std::vector<HeldOp> RandomOrder() {
  std::vector<HeldOp> all;
  for (int r = 0; r < 3; ++r) {
    for (auto& op : testing::RandomOps(r, 60)) all.push_back(HeldOp{testing::kReplicas[r], op});
  }
  std::stable_sort(all.begin(), all.end(), Before);
  return all;
}

// A state cut anywhere, kept and read back, goes on with the rest of the
// operations to the state and the refusals of the replay of all of them.
RC_GTEST_PROP(ReplayStateProperty, AKeptStateGoesOnAsTheWholeReplay, ()) {
  const auto all = RandomOrder();
  const size_t cut = *rc::gen::inRange<size_t>(0, all.size() + 1);
  State whole;
  std::vector<Refusal> wholeRefusals;
  Replay(all, whole, wholeRefusals);

  KeptState kept;
  std::vector<Refusal> refusals;
  Replay(std::span(all).first(cut), kept.state, refusals);
  if (cut > 0) kept.last = Position{all[cut - 1].op.lamport, std::string(all[cut - 1].replica)};
  kept.held = static_cast<int64_t>(cut);
  auto back = DecodeState(EncodeState(kept));
  RC_ASSERT(back.has_value());
  RC_ASSERT(back->state == kept.state);
  RC_ASSERT(back->last == kept.last);
  RC_ASSERT(back->held == kept.held);
  Replay(std::span(all).subspan(cut), back->state, refusals);
  RC_ASSERT(back->state == whole);
  RC_ASSERT(refusals.size() == wholeRefusals.size());
  for (size_t i = 0; i < refusals.size(); ++i) {
    RC_ASSERT(refusals[i].replica == wholeRefusals[i].replica);
    RC_ASSERT(refusals[i].seq == wholeRefusals[i].seq);
    RC_ASSERT(refusals[i].line == wholeRefusals[i].line);
  }
}

// A small state of every feature: a task under a day and under another
// task, an alias, a completion, a removed node.
KeptState Sample() {
  using db::MakeOp;
  using Kind = db::SyncOp::Kind;
  const std::string r = testing::kReplicas[0];
  std::vector<db::SyncOp> ops = {
      MakeOp(Kind::Day, "2027-01-02", {}, {}, 5),
      MakeOp(Kind::New, r + ".1", {}, "plan", 6),
      MakeOp(Kind::New, r + ".2", {}, "book", 7),
      MakeOp(Kind::New, r + ".3", {}, "gone", 7),
      MakeOp(Kind::Link, "2027-01-02", r + ".1"),
      MakeOp(Kind::Link, r + ".1", r + ".2"),
      MakeOp(Kind::Alias, r + ".2", {}, "bk"),
      MakeOp(Kind::Check, r + ".2", {}, {}, 9),
      MakeOp(Kind::Remove, {}),
  };
  ops.back().set = {r + ".3"};
  std::vector<HeldOp> held;
  for (size_t i = 0; i < ops.size(); ++i) {
    ops[i].seq = static_cast<int64_t>(i) + 1;
    ops[i].lamport = static_cast<int64_t>(i) + 1;
    held.push_back(HeldOp{r, ops[i]});
  }
  KeptState kept;
  std::vector<Refusal> refusals;
  Replay(held, kept.state, refusals);
  kept.last = Position{static_cast<int64_t>(ops.size()), r};
  kept.held = static_cast<int64_t>(ops.size());
  return kept;
}

TEST(ReplayStateTest, OnlyAWholeStateOfThisVersionReadsBack) {
  const KeptState kept = Sample();
  ASSERT_EQ(kept.state.nodes.size(), 4u);
  const std::string bytes = EncodeState(kept);
  auto back = DecodeState(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->state == kept.state);

  // Cut short anywhere, or with a byte more.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(DecodeState(bytes.substr(0, n)).has_value()) << n;
  }
  EXPECT_FALSE(DecodeState(bytes + '\0').has_value());

  // States the replay could not go on from, each written whole.
  struct Case {
    const char* what;
    void (*damage)(State&);
  };
  const Case cases[] = {
      {"a child that does not list its parent", [](State& s) { s.nodes[2].parents.clear(); }},
      {"a parent that does not list its child", [](State& s) { s.nodes[1].children.clear(); }},
      {"a child listed twice",
       [](State& s) {
         s.nodes[1].children.push_back(2);
         s.nodes[2].parents.push_back(1);
       }},
      {"a link to a node that is not there", [](State& s) { s.nodes[1].children.push_back(9); }},
      {"two nodes of one alias", [](State& s) { s.nodes[1].alias = s.nodes[2].alias; }},
      {"more open children than children", [](State& s) { s.nodes[2].open = 1; }},
  };
  for (const auto& c : cases) {
    KeptState bad = kept;
    c.damage(bad.state);
    EXPECT_FALSE(DecodeState(EncodeState(bad)).has_value()) << c.what;
  }

  // Another version.
  std::string later = bytes;
  const size_t version = later.find("arbo-state") + 10;
  later[version] = static_cast<char>(kKeptStateVersion + 1);
  EXPECT_FALSE(DecodeState(later).has_value());
}

}  // namespace
}  // namespace syncing
