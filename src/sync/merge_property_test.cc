// The merged state is a function of the set of operations: random
// operations of three replicas, delivered whole to one device and in
// random orders and batches to another, give both the same state, the same
// refusals, and a graph.db that keeps the multitree rules; and a device that
// merges on the state it kept (replay_state.h) ends where one that replays
// everything at every merge does.
#include <sqlite3.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "sync/ops_testing.h"
#include "sync/replay.h"
#include "sync/sync_testing.h"

namespace syncing {
namespace {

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
    auto files = testing::RandomFiles(r, testing::RandomOps(r));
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

// The rows of a query on one of the device's files, a line each.
std::string Rows(const testing::Device& d, const char* file, const char* sql) {
  sqlite3* conn = nullptr;
  std::string out;
  if (sqlite3_open_v2(fmt::format("{}/{}", d.Dir(), file).c_str(), &conn, SQLITE_OPEN_READONLY,
                      nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          const auto* text = sqlite3_column_text(stmt, c);
          out += fmt::format("{}{}", c == 0 ? "" : "|",
                             text ? reinterpret_cast<const char*>(text) : "");
        }
        out += '\n';
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(conn);
  return out;
}

int64_t Number(const testing::Device& d, const char* sql) {
  const std::string rows = Rows(d, "history.db", sql);
  return rows.empty() ? 0 : std::stoll(rows);
}

// One of the writing commands, on nodes of the device drawn at random
// (refused or failing ones change nothing).
void LocalChange(testing::Device& d) {
  std::vector<int64_t> ids;
  const std::string rows = Rows(d, "graph.db", "SELECT node_id FROM nodes ORDER BY node_id");
  for (size_t at = 0; at < rows.size(); at = rows.find('\n', at) + 1) {
    ids.push_back(std::stoll(rows.substr(at)));
  }
  auto any = [&] { return ids.empty() ? 1 : ids[*rc::gen::inRange<size_t>(0, ids.size())]; };
  const int kind = *rc::gen::inRange(0, 6);
  if (kind == 5) {
    auto opened = db::Database::New(d.Dir() + "/graph.db");
    RC_ASSERT(opened.has_value());
    (void)(*opened)->Undo(d.Dir() + "/history.db");
    RC_ASSERT((*opened)->Close().has_value());
    return;
  }
  d.Do([&](db::Database& database) {
    switch (kind) {
      case 0:
        (void)database.AddNode(testing::kNames[*rc::gen::inRange<size_t>(0, 3)],
                               db::Parent::Day(testing::kDays[*rc::gen::inRange<size_t>(0, 2)]));
        break;
      case 1:
        (void)database.AddNode("sub", db::Parent(any()));
        break;
      case 2:
        (void)database.SetChecked(any(), *rc::gen::arbitrary<bool>());
        break;
      case 3:
        (void)database.AddLink(db::Parent(any()), any());
        break;
      default:
        (void)database.RemoveNode(any(), *rc::gen::arbitrary<bool>());
        break;
    }
    return 0;
  });
}

// Everything the merge stores, but the kept state: graph.db's rows and
// links, the map, the refusals, the counters and settings.
std::string Stored(const testing::Device& d) {
  std::string out = Rows(d, "graph.db", "SELECT * FROM nodes ORDER BY node_id");
  out += Rows(d, "graph.db", "SELECT * FROM links ORDER BY link_id");
  for (const char* table : {"sync_ids", "sync_refused", "sync_meta", "sync_replicas"}) {
    out += Rows(d, "history.db", fmt::format("SELECT * FROM {} ORDER BY 1, 2, 3", table).c_str());
  }
  return out;
}

RC_GTEST_PROP(MergeProperty, MergingOnTheKeptStateIsTheWholeReplay, ()) {
  // Every operation of three replicas, in the total order: (replica, index).
  std::vector<std::vector<db::SyncOp>> ops;
  std::vector<std::pair<int, size_t>> order;
  for (int r = 0; r < 3; ++r) {
    ops.push_back(testing::RandomOps(r, 40));
    for (size_t i = 0; i < ops[r].size(); ++i) order.emplace_back(r, i);
  }
  auto place = [&](const std::pair<int, size_t>& o) {
    return std::make_pair(ops[o.first][o.second].lamport, testing::kReplicas[o.first]);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto& x, const auto& y) { return place(x) < place(y); });

  // The device keeps a state at every merge and works on its own between
  // merges; before each merge, a copy of its files merges the same files
  // by replaying everything, and both must store the same.
  Options keeping;
  keeping.keepShare = 0;
  Options reference;
  reference.replayAll = true;
  testing::Device a(keeping), copy(reference);
  a.Join();

  // Runs of the order delivered in turn; some held back and delivered
  // later, when they sort before what the device holds.
  std::vector<std::vector<std::pair<int, size_t>>> runs, late;
  for (size_t at = 0; at < order.size();) {
    const size_t n = std::min(order.size() - at, *rc::gen::inRange<size_t>(1, 15));
    runs.emplace_back(order.begin() + at, order.begin() + at + n);
    at += n;
  }
  int64_t heldAtMerge = 0;
  std::pair<int64_t, std::string> lastMerged;
  for (size_t step = 0; step < runs.size() + late.size(); ++step) {
    std::vector<std::pair<int, size_t>> run;
    if (step < runs.size()) {
      if (*rc::gen::inRange(0, 5) == 0) {
        late.push_back(runs[step]);
      } else {
        run = runs[step];
      }
    } else {
      run = late[step - runs.size()];
    }
    if (*rc::gen::inRange(0, 2) == 0) LocalChange(a);
    // Whether every operation of the run sorts after all the device held
    // at its last merge.
    bool after = true;
    for (const auto& o : run) after = after && place(o) > lastMerged;
    const bool kept = !Rows(a, "history.db", "SELECT 1 FROM sync_state WHERE id = 0").empty();

    // The run as files: each replica's part of it is a range of its own.
    std::vector<Incoming> files;
    for (int rep = 0; rep < 3; ++rep) {
      std::vector<size_t> mine;
      for (const auto& o : run) {
        if (o.first == rep) mine.push_back(o.second);
      }
      if (!mine.empty()) {
        files.push_back(testing::FileOf(rep, ops[rep], mine.front(), mine.back() + 1));
      }
    }
    for (const char* file : {"graph.db", "history.db"}) {
      std::filesystem::copy_file(a.Dir() + "/" + file, copy.Dir() + "/" + file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    auto ea = a.Open();
    auto reportA = ea->Receive(files);
    if (!reportA) RC_FAIL(reportA.error().Message());
    ea.reset();
    auto ec = copy.Open();
    auto reportC = ec->Receive(files);
    if (!reportC) RC_FAIL(reportC.error().Message());
    ec.reset();

    RC_ASSERT(reportA->refused == reportC->refused);
    RC_ASSERT(reportA->refusedOps == reportC->refusedOps);
    RC_ASSERT(reportA->received == reportC->received);
    RC_ASSERT(reportA->changed == reportC->changed);
    RC_ASSERT(Stored(a) == Stored(copy));
    // Only what came after the kept state was replayed.
    const int64_t held = Number(a, "SELECT count(*) FROM sync_ops");
    if (reportA->replayed > 0 || held != heldAtMerge) {
      RC_ASSERT(reportA->replayed == (kept && after ? held - heldAtMerge : held));
    }
    heldAtMerge = held;
    const std::string last =
        Rows(a, "history.db",
             "SELECT lamport, replica FROM sync_ops ORDER BY lamport DESC, replica DESC LIMIT 1");
    if (!last.empty()) {
      const auto bar = last.find('|');
      lastMerged = {std::stoll(last.substr(0, bar)), last.substr(bar + 1, last.size() - bar - 2)};
    }
  }
  CheckRules(a);
}

}  // namespace
}  // namespace syncing
