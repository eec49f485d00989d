// The sync rows of the benchmark, on a generated database:
//
//   - `sync` with nothing new, on a device that has joined a folder with
//     every task of the file (it must not load the graph);
//   - `sync` receiving about 10,000 operations of another device into the
//     file (the other device's tasks, imported outlines, sent as it joined):
//     a device that never saw this one's operations, whose operations so
//     sort among them, and the merge replays everything;
//   - the same number of operations from a device in step: it joined this
//     device's folder (and so saw every operation here) before making
//     them, as devices that sync often do, and the merge goes on from the
//     state it kept;
//   - `add` on a device that has joined, against the same on one that never
//     joined, both with the configuration folder and the shared folder in
//     memory (/dev/shm where the machine has it), so that the disk's syncs
//     do not hide what joining costs a writing command.
//
// Each runs once to warm up and then settings.runs times; the receiving row
// and the adds start every run from the same saved state (graph.db and
// history.db copied back, untimed), as the other rows start from a fresh
// copy of the file.
#pragma once

#include <string>
#include <vector>

#include "bench/commands.h"
#include "bench/plan.h"
#include "bench/report.h"

namespace bench {

struct SyncRows {
  std::vector<Command> cmds;      // labels (and keys) of the rows
  std::vector<Measure> measures;  // in the same order
};

// Times the rows on db (with its targets t), in folders under root.
SyncRows TimeSync(const std::string& arbo, const std::string& db, const Targets& t,
                  const std::string& root, const Settings& settings);

}  // namespace bench
