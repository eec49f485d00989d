// bench_micro: Google Benchmark timings of the in-memory parts, through their
// public interfaces, so they measure whatever implementation is in place.
//
//   bench_micro [--tasks=N] [--sort_nodes=N] [benchmark flags]
//
// --tasks (default 1000) sizes the generated file that the loading, linking
// and drawing benchmarks use; --sort_nodes (default 10000) the list that the
// name sort orders. The drawing always shows one project (up to 1,000 tasks).
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/clock.h"
#include "bench/plan.h"
#include "bench/store.h"
#include "db/db.h"
#include "multitree/link.h"
#include "multitree/node.h"
#include "multitree/sort.h"

namespace {

int64_t g_tasks = 1000;
int64_t g_sort_nodes = 10000;

// A year of days, or one day per task for smaller files.
bench::Shape shapeOf(int64_t tasks) {
  return {.tasks = tasks, .days = static_cast<int>(std::min<int64_t>(365, tasks))};
}

// A generated file in a temporary folder, open, with its whole graph loaded.
struct Loaded {
  std::string dir;
  std::unique_ptr<db::Database> database;
  bench::Targets targets;
  multitree::NodeRef graph;  // the project's node, in the whole loaded graph
  std::string failure;       // why the set-up failed; empty on success

  ~Loaded() {
    graph = {};
    database.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  // Generates the file, opens it and loads the project's graph; sets
  // failure when a step fails.
  void Load() {
    std::string templ = (std::filesystem::temp_directory_path() / "arbo-micro-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
      failure = "cannot make a temporary folder";
      return;
    }
    dir = templ;
    std::string path = dir + "/graph.db";
    bench::Plan plan = bench::MakePlan(shapeOf(g_tasks), bench::LocalNow());
    targets = plan.targets;
    if (auto st = bench::WriteDatabase(path, plan); !st) {
      failure = st.error();
      return;
    }
    auto opened = db::Database::New(path);
    if (!opened) {
      failure = opened.error().Message();
      return;
    }
    database = std::move(*opened);
    auto loaded = database->GetGraph(targets.project);
    if (!loaded || !*loaded) {
      failure = "cannot load the project's graph";
      return;
    }
    graph = *loaded;
  }
};

// Made on first use, so that benchmarks filtered out cost nothing.
Loaded& loaded() {
  static Loaded l;
  static bool done = (l.Load(), true);
  (void)done;
  return l;
}

// Stops the benchmark when the set-up failed; true when it may go on.
bool ready(benchmark::State& state) {
  if (loaded().failure.empty()) return true;
  state.SkipWithError(loaded().failure.c_str());
  return false;
}

void BM_LoadGraph(benchmark::State& state) {
  if (!ready(state)) return;
  Loaded& l = loaded();
  for (auto _ : state) {
    auto graph = l.database->GetGraph(l.targets.project);
    benchmark::DoNotOptimize(graph);
  }
  state.SetLabel(fmt::format("{} tasks", g_tasks));
}
BENCHMARK(BM_LoadGraph)->Unit(benchmark::kMillisecond);

// A day linked to a task it is not planned for: the full validation of an
// accepted link, then the link undone outside the timing.
void BM_LinkDayToTask(benchmark::State& state) {
  if (!ready(state)) return;
  Loaded& l = loaded();
  multitree::Node* day = l.graph->GetByName(l.targets.free_day);
  multitree::Node* task = l.graph->Get(l.targets.task);
  if (day == nullptr || task == nullptr) {
    state.SkipWithError("day or task not in the loaded graph");
    return;
  }
  for (auto _ : state) {
    if (auto st = multitree::LinkNodes(day, task); !st) {
      state.SkipWithError(st.error().msg.c_str());
      break;
    }
    state.PauseTiming();
    (void)multitree::UnlinkNodes(day, task);
    state.ResumeTiming();
  }
  state.SetLabel(fmt::format("{} tasks", g_tasks));
}
BENCHMARK(BM_LinkDayToTask)->Unit(benchmark::kMicrosecond);

// A project linked to one of its own tasks: refused as a diamond, nothing
// changes.
void BM_LinkRefused(benchmark::State& state) {
  if (!ready(state)) return;
  Loaded& l = loaded();
  multitree::Node* task = l.graph->Get(l.targets.task);
  if (task == nullptr) {
    state.SkipWithError("task not in the loaded graph");
    return;
  }
  for (auto _ : state) {
    auto st = multitree::LinkNodes(l.graph.get(), task);
    if (st) {
      state.SkipWithError("the link was accepted");
      break;
    }
    benchmark::DoNotOptimize(st);
  }
  state.SetLabel(fmt::format("{} tasks", g_tasks));
}
BENCHMARK(BM_LinkRefused)->Unit(benchmark::kMicrosecond);

void BM_DrawProject(benchmark::State& state) {
  if (!ready(state)) return;
  Loaded& l = loaded();
  const multitree::DrawContext ctx{.today = base::TodayDateName()};
  for (auto _ : state) {
    std::string text = l.graph->StringTree(ctx);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DrawProject)->Unit(benchmark::kMicrosecond);

// The names of a generated file, in ID order, each in a node of its own.
void BM_SortNodesByName(benchmark::State& state) {
  int64_t tasks = (g_sort_nodes + 99) / 100 * 100;
  bench::Plan plan = bench::MakePlan(shapeOf(tasks), bench::LocalNow());
  std::vector<multitree::NodeRef> owned;
  std::vector<multitree::Node*> nodes;
  for (const bench::NodeRow& row : plan.nodes) {
    if (static_cast<int64_t>(nodes.size()) == g_sort_nodes) break;
    owned.push_back(multitree::NewNode(row.id, row.name));
    nodes.push_back(owned.back().get());
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<multitree::Node*> list = nodes;
    state.ResumeTiming();
    multitree::SortNodesByName(list);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetLabel(fmt::format("{} nodes", nodes.size()));
}
BENCHMARK(BM_SortNodesByName)->Unit(benchmark::kMicrosecond);

// Takes --name=N out of the arguments when present; false on a bad value.
bool takeFlag(int& argc, char** argv, std::string_view name, int64_t& value) {
  std::string prefix = fmt::format("--{}=", name);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with(prefix)) continue;
    std::string_view text = arg.substr(prefix.size());
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return false;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  return true;
}

// Storing one tree of 100,000 nodes (each with up to four children) in a
// new file, in one transaction, as import stores a tree: under a parent
// (argument 1) or as a root (0). The transaction must stay short, since it
// holds the write lock.
void BM_StoreLargeTree(benchmark::State& state) {
  constexpr int64_t kNodes = 100000;
  multitree::NodeRef tree = multitree::NewNode(1, "root");
  std::vector<multitree::Node*> nodes{tree.get()};
  nodes.reserve(kNodes);
  for (int64_t i = 1; i < kNodes; ++i) {
    multitree::Node* n = tree->NewInArena(i + 1, fmt::format("task {}", i));
    multitree::appendLink(nodes[(i - 1) / 4], n);
    nodes.push_back(n);
  }
  const bool underParent = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::string templ = (std::filesystem::temp_directory_path() / "arbo-micro-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
      state.SkipWithError("cannot make a temporary folder");
      return;
    }
    auto opened = db::Database::New(templ + "/graph.db");
    if (!opened) {
      state.SkipWithError(opened.error().Message().c_str());
      return;
    }
    int64_t parent = 0;
    if (underParent) {
      auto day = (*opened)->AddNode("2026-01-01", db::Parent());
      parent = day && *day ? (*day)->ID : 0;
    }
    state.ResumeTiming();
    auto stored = (*opened)->AddTree(*tree, db::Parent(parent));
    state.PauseTiming();
    if (!stored) state.SkipWithError(stored.error().Message().c_str());
    opened->reset();
    std::error_code ec;
    std::filesystem::remove_all(templ, ec);
    state.ResumeTiming();
  }
  state.SetLabel(underParent ? "under a parent" : "as a root");
}
BENCHMARK(BM_StoreLargeTree)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!takeFlag(argc, argv, "tasks", g_tasks) ||
      !takeFlag(argc, argv, "sort_nodes", g_sort_nodes)) {
    fmt::print(stderr, "bench_micro: --tasks and --sort_nodes take a positive number\n");
    return 2;
  }
  if (auto wrong = bench::ValidateShape(shapeOf(g_tasks)); !wrong.empty()) {
    fmt::print(stderr, "bench_micro: --tasks: {}\n", wrong);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
