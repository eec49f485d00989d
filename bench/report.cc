/*
 * Formats benchmark results and prints them to standard output as Markdown tables. PrintSize
 * writes one database's table and then the failure messages; PrintGrowth sets the same commands
 * side by side across sizes. Both take their time cells from TimeCell, and both use one index for
 * cmds, selected and a size's commands, so these three must have the same order and length.
 */
#include "bench/report.h"

#include <fmt/format.h>

namespace bench {

namespace {

std::string formatMs(double ms) {
  if (ms < 10) return fmt::format("{:.2f}", ms);
  if (ms < 100) return fmt::format("{:.1f}", ms);
  return Thousands(static_cast<int64_t>(ms + 0.5));
}

}  // namespace

std::string Thousands(int64_t v) {
  std::string digits = std::to_string(v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left form whole groups of three: in 1234567 before the 2 (6
    // left) and the 5 (3 left). The test on i keeps 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string TimeCell(const Measure& m, const Settings& opt) {
  switch (m.state) {
    case Measure::State::Done:
      return formatMs(m.median_ms);
    case Measure::State::TimedOut:
      return fmt::format("> {} s", opt.timeout_s);
    case Measure::State::Failed:
      return "failed";
    case Measure::State::Skipped:
      break;
  }
  return "skipped";
}

void PrintSize(const SizeResult& s, const std::vector<Command>& cmds,
               const std::vector<bool>& selected, const Settings& opt) {
  fmt::print("\n### {}{} tasks ({} nodes, {} links), median of {} runs after a warm-up\n\n",
             s.shape.empty() ? "" : s.shape + ", N = ", Thousands(s.tasks), Thousands(s.nodes),
             Thousands(s.links), opt.runs);
  fmt::print("| command | ms | × floor | CPU ms | peak RSS MiB | RSS bytes per node |\n");
  fmt::print("|---|---:|---:|---:|---:|---:|\n");
  auto row = [&](const std::string& label, const Measure& m) {
    // The dashes stay for a command that did not finish, so its row still fills all six columns.
    std::string ratio = "-", cpu = "-", mib = "-", per_node = "-";
    if (m.state == Measure::State::Done) {
      // Without a finished floor above zero there is nothing to divide by, and the ratio stays a
      // dash.
      if (s.floor.state == Measure::State::Done && s.floor.median_ms > 0) {
        ratio = fmt::format("{:.1f}", m.median_ms / s.floor.median_ms);
      }
      cpu = formatMs(m.median_cpu_ms);
      mib = fmt::format("{:.1f}", static_cast<double>(m.peak_kib) / 1024);
      // Integer division drops the fraction: 13,760 KiB over 1,376 nodes gives 10,240 bytes.
      if (s.nodes > 0) per_node = Thousands(m.peak_kib * 1024 / s.nodes);
    }
    fmt::print("| {} | {} | {} | {} | {} | {} |\n", label, TimeCell(m, opt), ratio, cpu, mib,
               per_node);
  };
  row(s.floor_label, s.floor);
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (selected[i]) row("`" + cmds[i].label + "`", s.commands[i]);
  }
  // Messages wait until all rows are out, because text between rows would break the table.
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (selected[i] && s.commands[i].state == Measure::State::Failed) {
      fmt::print("\n{} failed: {}\n", cmds[i].label, s.commands[i].failure);
    }
  }
  if (s.floor.state == Measure::State::Failed) {
    fmt::print("\nfloor failed: {}\n", s.floor.failure);
  }
}

// Each command's time at each size and the ratio of every size to the one
// before it.
void PrintGrowth(const std::vector<SizeResult>& sizes, const std::vector<Command>& cmds,
                 const std::vector<bool>& selected, const Settings& opt) {
  // front() below needs at least one size.
  if (sizes.empty()) return;
  fmt::print("\n### {}Growth with size (ms; ratio to the size before)\n\n| command |",
             sizes.front().shape.empty() ? "" : sizes.front().shape + ": ");
  for (size_t j = 0; j < sizes.size(); ++j) {
    fmt::print(" {} |", Thousands(sizes[j].tasks));
    // Sizes after the first take two columns, time and ratio. The alignment row and the data rows
    // must follow the same pattern, so three sizes give 1 + 2 + 2 columns after the label.
    if (j > 0) fmt::print(" {} / {} |", Thousands(sizes[j].tasks), Thousands(sizes[j - 1].tasks));
  }
  fmt::print("\n|---|");
  for (size_t j = 0; j < sizes.size(); ++j) fmt::print("{}", j > 0 ? "---:|---:|" : "---:|");
  fmt::print("\n");
  auto row = [&](const std::string& label, auto get) {
    fmt::print("| {} |", label);
    for (size_t j = 0; j < sizes.size(); ++j) {
      const Measure& m = get(sizes[j]);
      fmt::print(" {} |", TimeCell(m, opt));
      // The first size has no predecessor, and sizes[j - 1] would lie outside the vector.
      if (j == 0) continue;
      const Measure& before = get(sizes[j - 1]);
      // A timeout or failure on either side gives no ratio. With both done, 40 ms after 16 ms
      // prints 2.5.
      if (m.state == Measure::State::Done && before.state == Measure::State::Done &&
          before.median_ms > 0) {
        fmt::print(" {:.1f} |", m.median_ms / before.median_ms);
      } else {
        fmt::print(" - |");
      }
    }
    fmt::print("\n");
  };
  row("floor", [](const SizeResult& s) -> const Measure& { return s.floor; });
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (!selected[i]) continue;
    row("`" + cmds[i].label + "`",
        [i](const SizeResult& s) -> const Measure& { return s.commands[i]; });
  }
}

}  // namespace bench
