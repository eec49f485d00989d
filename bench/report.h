// The runner's results and their tables, in Markdown: one table per
// database (median milliseconds, ratio to the floor, median processor time,
// peak resident memory),
// then each command's growth from one size to the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/commands.h"

namespace bench {

// One command's measurement at one size.
struct Measure {
  enum class State { Done, TimedOut, Failed, Skipped };
  State state = State::Skipped;
  double median_ms = 0;
  // The median processor time: the wall time without the waits for the
  // disk (a write's syncs), which vary from machine to machine and moment
  // to moment.
  double median_cpu_ms = 0;
  long peak_kib = 0;    // the largest of all runs
  std::string failure;  // what went wrong (Failed)
};

struct SizeResult {
  std::string shape;  // "" for the realistic shape, else what the heading names
  int64_t tasks = 0;
  int64_t nodes = 0;
  int64_t links = 0;
  Measure floor;
  std::string floor_label = "floor: `sqlite3` reading both tables";
  std::vector<Measure> commands;  // in the order of the command table
};

// What the tables say about how the figures were taken.
struct Settings {
  int runs = 5;
  int timeout_s = 60;
};

// 1234567 as "1,234,567".
std::string Thousands(int64_t v);

// The median time, "> N s", "failed" or "skipped".
std::string TimeCell(const Measure& m, const Settings& opt);

// selected tells, per command of cmds, whether it was run.
void PrintSize(const SizeResult& s, const std::vector<Command>& cmds,
               const std::vector<bool>& selected, const Settings& opt);
void PrintGrowth(const std::vector<SizeResult>& sizes, const std::vector<Command>& cmds,
                 const std::vector<bool>& selected, const Settings& opt);

}  // namespace bench
