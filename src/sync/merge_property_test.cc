// The merged state is a function of the set of operations: random
// operations of three replicas, delivered whole to one device and in
// random orders and batches to another, give both the same state, the same
// refusals, and a graph.db that keeps the multitree rules.
#include <algorithm>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "sync/replay.h"
#include "sync/sync_testing.h"

namespace syncing {
namespace {

using db::MakeOp;
using Kind = db::SyncOp::Kind;

const std::vector<std::string> kReplicas = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb",
                                            "cccccccccccccccc"};
const std::vector<std::string> kDays = {"2027-01-01", "2027-01-02"};
const std::vector<std::string> kNames = {"a", "b", "c"};

std::string Task(int replica, int n) { return fmt::format("{}.{}", kReplicas[replica], n); }

// One replica's operations, with rising times (ties with other replicas
// happen), referring to any replica's tasks and the days.
std::vector<db::SyncOp> Ops(int replica) {
  const int count = *rc::gen::inRange(0, 30);
  std::vector<db::SyncOp> ops;
  int64_t lamport = 0;
  auto node = [&] {
    if (*rc::gen::inRange(0, 4) == 0) return kDays[*rc::gen::inRange<size_t>(0, kDays.size())];
    return Task(*rc::gen::inRange(0, 3), *rc::gen::inRange(1, 5));
  };
  auto name = [&] { return kNames[*rc::gen::inRange<size_t>(0, kNames.size())]; };
  for (int i = 0; i < count; ++i) {
    db::SyncOp op;
    switch (*rc::gen::inRange(0, 12)) {
      case 0:
      case 1:
        op = MakeOp(Kind::New, Task(replica, *rc::gen::inRange(1, 5)), {}, name(),
                    *rc::gen::inRange<int64_t>(0, 3));
        break;
      case 2:
        op = MakeOp(Kind::Day, kDays[*rc::gen::inRange<size_t>(0, kDays.size())], {}, {},
                    *rc::gen::inRange<int64_t>(0, 3));
        break;
      case 3:
        op = MakeOp(Kind::Name, node(), {}, name());
        break;
      case 4:
        op = MakeOp(*rc::gen::arbitrary<bool>() ? Kind::Alias : Kind::Unalias, node(), {}, "x");
        break;
      case 5:
        op = MakeOp(*rc::gen::arbitrary<bool>() ? Kind::Check : Kind::Uncheck, node(), {}, {},
                    *rc::gen::inRange<int64_t>(10, 13));
        if (op.kind == Kind::Uncheck) op.time.reset();
        break;
      case 6:
        op = MakeOp(Kind::State, node());
        if (*rc::gen::arbitrary<bool>()) op.time = *rc::gen::inRange<int64_t>(10, 13);
        break;
      case 7:
      case 8:
      case 9: {
        std::string o = node();
        std::string d = node();
        if (o == d) continue;
        op = MakeOp(Kind::Link, o, d);
        break;
      }
      case 10: {
        std::string o = node();
        std::string d = node();
        if (o == d) continue;
        op = MakeOp(Kind::Unlink, o, d);
        break;
      }
      default:
        op = MakeOp(Kind::Remove, {});
        op.set = {node()};
        if (*rc::gen::arbitrary<bool>() && node() != op.set[0]) op.set.push_back(node());
        if (op.set.size() == 2 && op.set[0] == op.set[1]) op.set.pop_back();
        break;
    }
    op.seq = static_cast<int64_t>(ops.size()) + 1;
    lamport += *rc::gen::inRange(1, 4);
    op.lamport = lamport;
    ops.push_back(std::move(op));
  }
  return ops;
}

// The replica's operations as files of consecutive ranges.
std::vector<Incoming> Files(int replica, const std::vector<db::SyncOp>& ops) {
  std::vector<Incoming> files;
  size_t at = 0;
  while (at < ops.size()) {
    const size_t n = std::min(ops.size() - at, *rc::gen::inRange<size_t>(1, 12));
    OpsFile f{kReplicas[replica], ops[at].seq, ops[at + n - 1].seq,
              std::vector<db::SyncOp>(ops.begin() + at, ops.begin() + at + n)};
    files.push_back(Incoming{fmt::format("{}/{}", replica, f.first), Encode(f)});
    at += n;
  }
  return files;
}

void CheckRules(testing::Device& d) {
  d.Do([](db::Database& database) {
    auto roots = database.GetRoots();
    RC_ASSERT(roots.has_value());
    // A stored link that breaks the rules ends the process here.
    for (const auto& r : *roots) RC_ASSERT(database.GetGraph(r->ID).has_value());
    return 0;
  });
}

RC_GTEST_PROP(MergeProperty, ArrivalOrderAndBatchesDoNotMatter, ()) {
  std::vector<Incoming> all;
  for (int r = 0; r < 3; ++r) {
    auto files = Files(r, Ops(r));
    all.insert(all.end(), files.begin(), files.end());
  }
  testing::Device whole, pieces;
  whole.Join();
  pieces.Join();
  auto e = whole.Open();
  auto report = e->Receive(all);
  RC_ASSERT(report.has_value());
  RC_ASSERT(report->damaged.empty());
  e.reset();

  auto shuffled = all;
  for (size_t i = shuffled.size(); i > 1; --i) {
    std::swap(shuffled[i - 1], shuffled[*rc::gen::inRange<size_t>(0, i)]);
  }
  auto p = pieces.Open();
  size_t at = 0;
  while (at < shuffled.size()) {
    const size_t n = std::min(shuffled.size() - at, *rc::gen::inRange<size_t>(1, 4));
    std::vector<Incoming> batch(shuffled.begin() + at, shuffled.begin() + at + n);
    RC_ASSERT(p->Receive(batch).has_value());
    at += n;
  }
  p.reset();
  RC_ASSERT(whole.State() == pieces.State());
  RC_ASSERT(*Refusals(whole.Dir()) == *Refusals(pieces.Dir()));
  CheckRules(whole);
  CheckRules(pieces);
}

}  // namespace
}  // namespace syncing
