// The graph loader against its reference form, on random files, valid and
// damaged: rows the schema cannot hold, links with a missing end, links
// from a node to itself, cycles, diamonds and date nodes with parents. They
// must give the same graph, with every list in the same order, or the same
// failure, or end the process with the same message. A file whose links
// break the rules where the load can reach them may end the process, so
// then both loaders run in a child process each; otherwise both run here.
// Loads of several nodes at once are held against loads one by one.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "db/db.h"
#include "db/db_testing.h"
#include "db/graphs_testing.h"
#include "db/random_testing.h"
#include "db/reference.h"
#include "multitree/link.h"

namespace db {
namespace {

using testing::OneIn;
using testing::RawConn;
using testing::TempDir;

// What a child process wrote on both streams and how it ended.
std::string runIsolated(const std::function<std::string()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    // A body that ends the process ends it at once with its status, without
    // the exit handlers of this copy of the test process: its leak check
    // alone would cost more than the rest of the case.
    on_exit([](int status, void*) { _exit(status); }, nullptr);
    std::string out = body();
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out + fmt::format("[exit {}]", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Every node of the loaded graph by ascending ID, with its fields and both
// lists in order.
std::string describe(const Result<NodeRef>& got) {
  if (!got) return "error: " + got.error().Message();
  if (!*got) return "no node";
  std::string out = fmt::format("start {}\n", (*got)->ID);
  for (const Node* n : (*got)->All()) {
    out += fmt::format("{} {:?} {:?} {} {} parents", n->ID, n->Name, n->Alias, n->Created,
                       n->Completed ? std::to_string(*n->Completed) : "-");
    for (const Node* p : n->Parents()) out += fmt::format(" {}", p->ID);
    out += " children";
    for (const Node* c : n->Children()) out += fmt::format(" {}", c->ID);
    out += '\n';
  }
  return out;
}

std::string load(const std::string& path, int64_t id, bool reference) {
  auto opened = DatabaseImpl::Open(path);
  if (!opened) return "open: " + opened.error().Message();
  if (reference) return describe(reference::GetGraph(**opened, id));
  // The nodes the load lists as met are those of the graph, each once.
  std::vector<Node*> met;
  auto graph = (*opened)->GetGraph(id, {}, &met);
  std::string out = describe(graph);
  if (graph && *graph) {
    std::sort(met.begin(), met.end(), [](const Node* a, const Node* b) { return a->ID < b->ID; });
    if (met != (*graph)->All()) out += "met: not the graph's nodes\n";
  }
  return out;
}

// A random file: up to a dozen nodes with scattered identifiers, some named
// as dates, an odd row the schema cannot hold, and links written without
// any rule check, some with an end that names no node.
void writeRandomFile(const std::string& path, bool extraIndex, std::vector<int64_t>& ids) {
  testing::WriteEmptyFile(path);
  RawConn raw(path);
  raw.Exec("PRAGMA synchronous = OFF");
  raw.Exec("PRAGMA ignore_check_constraints = ON");
  raw.Exec("BEGIN");
  if (extraIndex) raw.Exec("CREATE INDEX links_dest ON links (dest_id)");
  const int n = *rc::gen::inRange(1, 12);
  for (int i = 0; i < n; ++i) {
    int64_t id = *rc::gen::inRange<int64_t>(1, 40);
    std::string name =
        OneIn(6) ? "2021-03-0" + std::to_string(i % 9 + 1) : "n" + std::to_string(id);
    std::string created = OneIn(25) ? "'bad'" : std::to_string(100 + i);
    std::string completed = OneIn(3) ? std::to_string(200 + i) : "NULL";
    raw.Exec(fmt::format("INSERT OR IGNORE INTO nodes VALUES ({}, '{}', NULL, {}, {})", id, name,
                         created, completed));
  }
  const std::string rows = raw.Rows("SELECT node_id FROM nodes");
  for (size_t at = 0; at < rows.size(); at = rows.find('\n', at) + 1) {
    ids.push_back(std::stoll(rows.substr(at)));
  }
  const int links = *rc::gen::inRange(0, 3 * n);
  for (int i = 0; i < links; ++i) {
    auto end = [&] {
      return OneIn(10) ? *rc::gen::inRange<int64_t>(1, 45)
                       : ids[*rc::gen::inRange<size_t>(0, ids.size())];
    };
    // Now and then an end that is text, which names no node.
    std::string origin = OneIn(40) ? "'x'" : std::to_string(end());
    std::string dest = OneIn(40) ? "'y'" : std::to_string(end());
    raw.Exec(fmt::format("INSERT OR IGNORE INTO links (origin_id, dest_id) VALUES ({}, {})", origin,
                         dest));
  }
  raw.Exec("COMMIT");
}

// The rows of a query of two columns.
std::vector<std::pair<std::string, std::string>> pairs(RawConn& raw, const std::string& sql) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string rows = raw.Rows(sql);
  for (size_t at = 0; at < rows.size();) {
    const size_t end = rows.find('\n', at);
    const std::string row = rows.substr(at, end - at);
    const size_t bar = row.find('|');
    out.emplace_back(row.substr(0, bar), row.substr(bar + 1));
    at = end + 1;
  }
  return out;
}

// Whether loading from start may end the process: whether the link rules
// refuse one of the links among the nodes a load can reach from start
// (along links either way), taken in file order on a copy in memory. The
// rules refuse no more links for fewer links in place, so when they accept
// all of these, neither loader meets a link they refuse, whatever it joins
// first. Links with an end that names no node take no part.
bool mayEndTheProcess(const std::string& path, int64_t start) {
  RawConn raw(path);
  std::map<int64_t, NodeRef> nodes;
  for (const auto& [id, name] : pairs(raw, "SELECT node_id, node_name FROM nodes")) {
    nodes.emplace(std::stoll(id), multitree::NewNode(std::stoll(id), name));
  }
  std::vector<std::pair<int64_t, int64_t>> links;
  for (const auto& [o, d] : pairs(raw,
                                  "SELECT origin_id, dest_id FROM links WHERE typeof(origin_id) = "
                                  "'integer' AND typeof(dest_id) = 'integer' ORDER BY link_id")) {
    const int64_t origin = std::stoll(o);
    const int64_t dest = std::stoll(d);
    if (nodes.contains(origin) && nodes.contains(dest)) links.emplace_back(origin, dest);
  }
  if (!nodes.contains(start)) return false;
  std::set<int64_t> reached{start};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [origin, dest] : links) {
      if (reached.contains(origin) != reached.contains(dest)) {
        reached.insert(origin);
        reached.insert(dest);
        grew = true;
      }
    }
  }
  for (auto [origin, dest] : links) {
    if (reached.contains(origin) && !multitree::LinkNodes(nodes[origin].get(), nodes[dest].get())) {
      return true;
    }
  }
  return false;
}

void checkSameAsReference(bool extraIndex) {
  TempDir dir;
  const std::string path = dir.File("graph.db");
  std::vector<int64_t> ids;
  writeRandomFile(path, extraIndex, ids);
  int64_t start = OneIn(8) ? 99 : ids[*rc::gen::inRange<size_t>(0, ids.size())];
  if (!mayEndTheProcess(path, start)) {
    RC_TAG("loaded here");
    RC_ASSERT(load(path, start, false) == load(path, start, true));
    return;
  }
  RC_TAG("loaded in child processes");
  std::string fast = runIsolated([&] { return load(path, start, false); });
  std::string reference = runIsolated([&] { return load(path, start, true); });
  RC_ASSERT(fast == reference);
}

RC_GTEST_PROP(GraphLoadProperty, SameAsReference, ()) { checkSameAsReference(false); }

// The roots come as the first statement for them gave them: the same rows,
// in the same order.
RC_GTEST_PROP(GraphLoadProperty, RootsAsTheFirstStatementGaveThem, ()) {
  TempDir dir;
  const std::string path = dir.File("graph.db");
  std::vector<int64_t> ids;
  writeRandomFile(path, false, ids);
  std::string want = RawConn(path).Rows(
      "SELECT node_id FROM nodes WHERE NOT EXISTS(SELECT * FROM links WHERE dest_id = node_id)");
  auto opened = DatabaseImpl::Open(path);
  RC_ASSERT(opened.has_value());
  auto roots = (*opened)->GetRoots();
  if (!roots) {
    // A row that cannot become a node fails the list: the first such row
    // that the first statement gave.
    const std::string first = RawConn(path).Rows(
        "SELECT node_id FROM nodes WHERE NOT EXISTS(SELECT * FROM links WHERE dest_id = node_id) "
        "AND typeof(node_created) != 'integer' LIMIT 1");
    RC_ASSERT(roots.error().Message() ==
              "invalid node record in DB (" + first.substr(0, first.size() - 1) + ")");
    return;
  }
  std::string got;
  for (const NodeRef& n : *roots) got += std::to_string(n->ID) + "\n";
  RC_ASSERT(got == want);
}

// With another index on links the snapshot does not fit, and the loader asks
// SQLite query by query.
RC_GTEST_PROP(GraphLoadProperty, SameAsReferenceQueryByQuery, ()) { checkSameAsReference(true); }

// Loads of several nodes' graphs at once against the reference loads of
// the nodes one after the other, on the same files: the same graphs, shared
// alike, and the same failure after the same nodes. The nodes are asked in
// any order, some twice, some missing; those whose load may end the process
// are left out, so that everything runs here.
void checkTogetherAsOneByOne(bool extraIndex) {
  TempDir dir;
  const std::string path = dir.File("graph.db");
  std::vector<int64_t> ids;
  writeRandomFile(path, extraIndex, ids);
  std::vector<int64_t> asked;
  const int count = *rc::gen::inRange(0, 8);
  for (int i = 0; i < count; ++i) {
    asked.push_back(OneIn(8) ? 99 : ids[*rc::gen::inRange<size_t>(0, ids.size())]);
  }
  std::erase_if(asked, [&](int64_t id) { return mayEndTheProcess(path, id); });
  auto opened = DatabaseImpl::Open(path);
  RC_ASSERT(opened.has_value());
  if (OneIn(2)) (*opened)->LastLoad();
  const std::string together = testing::LoadedTogether(**opened, asked);
  RC_ASSERT(together == testing::LoadedOneByOne(**opened, asked));
}

RC_GTEST_PROP(GraphLoadProperty, TogetherAsOneByOne, ()) { checkTogetherAsOneByOne(false); }

RC_GTEST_PROP(GraphLoadProperty, TogetherAsOneByOneQueryByQuery, ()) {
  checkTogetherAsOneByOne(true);
}

}  // namespace
}  // namespace db
