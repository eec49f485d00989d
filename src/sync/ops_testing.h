// Test helpers of the merge: random operations of a few replicas, as
// RapidCheck draws them, and those operations as the files of the folder.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <rapidcheck.h>

#include "db/intents.h"
#include "sync/encoding.h"
#include "sync/engine.h"

namespace syncing::testing {

inline const std::vector<std::string> kReplicas = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb",
                                                   "cccccccccccccccc"};
inline const std::vector<std::string> kDays = {"2027-01-01", "2027-01-02"};
inline const std::vector<std::string> kNames = {"a", "b", "c"};

inline std::string Task(int replica, int n) { return fmt::format("{}.{}", kReplicas[replica], n); }

// One replica's operations (up to maxCount), with rising times (ties with
// other replicas happen), referring to any replica's tasks and the days:
// creations, days, names, aliases, checks, states, links, unlinks and
// removals, many of them refused or lost at their place.
inline std::vector<db::SyncOp> RandomOps(int replica, int maxCount = 30) {
  using db::MakeOp;
  using Kind = db::SyncOp::Kind;
  const int count = *rc::gen::inRange(0, maxCount);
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

// The replica's operations from..to (positions in ops) as one file.
inline Incoming FileOf(int replica, const std::vector<db::SyncOp>& ops, size_t from, size_t to) {
  OpsFile f{kReplicas[replica], ops[from].seq, ops[to - 1].seq,
            std::vector<db::SyncOp>(ops.begin() + from, ops.begin() + to)};
  return Incoming{fmt::format("{}/{}-{}", kReplicas[replica], f.first, f.last), Encode(f)};
}

// The replica's operations as files of consecutive ranges, of random sizes.
inline std::vector<Incoming> RandomFiles(int replica, const std::vector<db::SyncOp>& ops) {
  std::vector<Incoming> files;
  size_t at = 0;
  while (at < ops.size()) {
    const size_t n = std::min(ops.size() - at, *rc::gen::inRange<size_t>(1, 12));
    files.push_back(FileOf(replica, ops, at, at + n));
    at += n;
  }
  return files;
}

}  // namespace syncing::testing
