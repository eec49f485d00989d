// A stateful harness: applies random operations through the application
// layer to a fresh database file in a memory-backed folder, and after each
// one checks what is stored. Each input line is one operation; SEL is a
// selector word (an identifier, a date or an alias), NAME the rest of the
// line:
//   a NAME          add a root            p SEL NAME    add under SEL
//   l SEL SEL       link                  u SEL SEL     unlink
//   c SEL           check                 x SEL         uncheck
//   r SEL NAME      rename                s ID ALIAS    set (empty: remove) alias
//   d SEL           remove                D SEL         remove with descendants
//   i SEL OUTLINE   import the outline ('|' separates its lines) under SEL,
//                   or as roots when SEL is "-"
//   m SEL SEL       move the second under the first
// After every operation, read directly from the file:
//   - the stored graph obeys the multitree rules (no cycle, no diamond, no
//     repeated link, date nodes are roots);
//   - a node with children is completed exactly when all its children are;
//   - loading the graph of every node gives exactly its connected part of
//     the stored graph, with the stored fields, and the root lists hold the
//     stored roots;
//   - an operation that reports a failure left the file as it was and gave
//     one of the system's own messages, and one that reports success did
//     what it says;
//   - where the stored state alone decides (a missing node or link, a taken
//     alias, a bad name), the operation succeeds or is refused with the
//     message that state calls for.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "base/try.h"
#include "fuzz_util.h"
#include "graph_check.h"
#include "multitree/import.h"
#include "tmp_folder.h"

namespace {

using multitree::Node;
using multitree::NodeRef;

constexpr size_t kMaxOps = 40;
constexpr size_t kMaxNodes = 48;

// One stored node row, as the file holds it.
struct Row {
  std::string name;
  std::string alias;
  std::optional<int64_t> completed;
  bool operator==(const Row&) const = default;
};

// Both tables, read through a separate read-only connection.
struct Snapshot {
  std::map<int64_t, Row> nodes;
  std::set<std::pair<int64_t, int64_t>> links;
  bool operator==(const Snapshot&) const = default;

  bool completed(int64_t id) const { return nodes.at(id).completed.has_value(); }
};

std::string columnText(sqlite3_stmt* st, int col) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

// A read-only connection of its own to the file, for snapshots taken
// between operations (it holds no lock in between).
class Reader {
 public:
  explicit Reader(const std::string& file) {
    fuzz::Check(sqlite3_open_v2(file.c_str(), &conn_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
                "opening the file for reading");
  }
  ~Reader() { sqlite3_close(conn_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Snapshot Read() {
    Snapshot s;
    sqlite3_stmt* st = nullptr;
    fuzz::Check(sqlite3_prepare_v2(
                    conn_, "SELECT node_id, node_name, node_alias, node_completed FROM nodes", -1,
                    &st, nullptr) == SQLITE_OK,
                "reading the nodes");
    while (sqlite3_step(st) == SQLITE_ROW) {
      Row r{columnText(st, 1), columnText(st, 2), std::nullopt};
      if (sqlite3_column_type(st, 3) != SQLITE_NULL) r.completed = sqlite3_column_int64(st, 3);
      s.nodes[sqlite3_column_int64(st, 0)] = r;
    }
    sqlite3_finalize(st);
    fuzz::Check(sqlite3_prepare_v2(conn_, "SELECT origin_id, dest_id FROM links", -1, &st,
                                   nullptr) == SQLITE_OK,
                "reading the links");
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto link = std::make_pair(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
      fuzz::Check(s.links.insert(link).second, "no link is stored twice");
    }
    sqlite3_finalize(st);
    return s;
  }

 private:
  sqlite3* conn_ = nullptr;
};

// The stored rules: a multitree, and completion in line with the children.
void checkStored(const Snapshot& s) {
  fuzz::PlainGraph plain;
  for (const auto& [id, row] : s.nodes) plain.names[id] = row.name;
  plain.links.assign(s.links.begin(), s.links.end());
  const std::string broken = fuzz::MultitreeViolation(plain);
  fuzz::Check(broken.empty(), "the stored graph is a multitree", broken);

  std::map<int64_t, std::vector<int64_t>> children;
  for (const auto& [o, d] : s.links) children[o].push_back(d);
  for (const auto& [id, kids] : children) {
    bool all = true;
    for (int64_t k : kids) all = all && s.completed(k);
    fuzz::Check(s.completed(id) == all, "a parent is completed exactly when all its children are",
                std::to_string(id));
  }
}

// The connected part of the stored graph that holds id.
std::set<int64_t> component(const Snapshot& s, int64_t id) {
  std::map<int64_t, std::vector<int64_t>> adj;
  for (const auto& [o, d] : s.links) {
    adj[o].push_back(d);
    adj[d].push_back(o);
  }
  std::set<int64_t> seen{id};
  std::vector<int64_t> todo{id};
  while (!todo.empty()) {
    int64_t n = todo.back();
    todo.pop_back();
    for (int64_t m : adj[n]) {
      if (seen.insert(m).second) todo.push_back(m);
    }
  }
  return seen;
}

// Loading the graph of every node gives its connected part as stored.
void checkLoading(app::App& a, const Snapshot& s) {
  for (const auto& [id, row] : s.nodes) {
    auto g = a.GetGraph(id);
    fuzz::Check(g.has_value() && *g && (*g)->ID == id, "a stored node loads",
                g ? std::to_string(id) : g.error().Message());
    const std::set<int64_t> want = component(s, id);
    std::set<int64_t> got;
    for (const Node* n : (*g)->All()) {
      fuzz::Check(got.insert(n->ID).second, "a loaded graph holds each node once");
      fuzz::Check(s.nodes.count(n->ID) == 1, "a loaded node is stored");
      const Row& r = s.nodes.at(n->ID);
      fuzz::Check(n->Name == r.name && n->Alias == r.alias && n->Completed == r.completed,
                  "a loaded node carries the stored fields");
      for (const Node* c : n->Children()) {
        fuzz::Check(s.links.count({n->ID, c->ID}) == 1, "a loaded link is stored");
      }
      size_t stored = 0;
      for (const auto& [o, d] : s.links) stored += o == n->ID;
      fuzz::Check(stored == n->Children().size(), "every stored link of a node is loaded");
    }
    fuzz::Check(got == want, "a loaded graph is the node's connected part");
  }

  // The roots split into tasks and date nodes by their names.
  std::set<int64_t> tasks, days;
  for (const auto& [id, row] : s.nodes) {
    bool root = true;
    for (const auto& [o, d] : s.links) root = root && d != id;
    if (root) (fuzz::IsDateNameRef(row.name) ? days : tasks).insert(id);
  }
  auto ids = [](const app::Result<std::vector<NodeRef>>& r) {
    fuzz::Check(r.has_value(), "listing roots");
    std::set<int64_t> out;
    for (const NodeRef& n : *r) out.insert(n->ID);
    return out;
  };
  fuzz::Check(ids(a.GetRoots()) == tasks, "the root tasks are listed");
  fuzz::Check(ids(a.GetDateNodes()) == days, "the date nodes are listed");
}

// Every node below id in the stored graph.
std::vector<int64_t> below(const Snapshot& s, int64_t id) {
  std::vector<int64_t> out, todo{id};
  while (!todo.empty()) {
    int64_t n = todo.back();
    todo.pop_back();
    for (const auto& [o, d] : s.links) {
      if (o == n) {
        out.push_back(d);
        todo.push_back(d);
      }
    }
  }
  return out;
}

struct World {
  fuzz::TmpFolder folder;
  std::string file;
};
World* world = nullptr;

void setUp() {
  world = new World;
  std::atexit([] { delete world; });
  fuzz::Check(!world->folder.path().empty(), "a temporary folder");
  ::setenv("XDG_CONFIG_HOME", world->folder.path().c_str(), 1);
  world->file = world->folder.path() + "/arbo/graph.db";
}

app::Selector sel(std::string_view word) { return std::string(word); }

// Whether the result is a success; the failure's message otherwise.
template <typename R>
bool succeeded(const R& r, std::string& refusal) {
  if (!r) refusal = r.error().Message();
  return r.has_value();
}

// On a sound file every refusal is one of the system's own messages; a
// message of SQLite's means a statement failed that should not have.
bool knownRefusal(const std::string& msg) {
  static const std::set<std::string> kKnown = {"node does not exist",
                                               "parent does not exist",
                                               "link does not exist",
                                               "date nodes cannot be renamed",
                                               "alias already exists",
                                               "invalid alias (alias too long)",
                                               "invalid selector",
                                               "name is reserved",
                                               "invalid node name (empty name)",
                                               "invalid node name (name too long)",
                                               "link origin does not exist",
                                               "link target does not exist",
                                               "link already exists",
                                               "cannot unroot date node",
                                               "cycles are not allowed",
                                               "diamonds are not allowed"};
  if (kKnown.count(msg)) return true;
  // move's own refusals: a day as the target ("D is a day, which cannot
  // move; ..."), and a diamond named by the node that already reaches it.
  if (msg.find(" is a day, which cannot move; to move its open tasks, use arbo carry -t ") !=
          std::string::npos ||
      msg.find(" already reaches ") != std::string::npos) {
    return true;
  }
  // "link (%d) -> (%d) does not exist"
  return msg.rfind("link (", 0) == 0 && msg.size() > 15 &&
         msg.compare(msg.size() - 15, 15, " does not exist") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (world == nullptr) setUp();
  ::unlink(world->file.c_str());
  ::unlink((world->file + "-journal").c_str());
  auto opened = app::App::New();
  fuzz::Check(opened.has_value(), "opening a fresh database",
              opened ? "" : opened.error().Message());
  app::App& a = **opened;

  Reader reader(world->file);
  Snapshot before = reader.Read();
  size_t ops = 0;
  for (std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
    if (++ops > kMaxOps || before.nodes.size() > kMaxNodes) break;
    auto [op, rest] = fuzz::SplitWord(line);
    auto [w1, rest1] = fuzz::SplitWord(rest);
    auto [w2, rest2] = fuzz::SplitWord(rest1);
    (void)rest2;

    // Each application call, then the checks of what it stored.
    bool ok = true;
    std::string refusal;  // the message of a failed operation
    std::function<void(const Snapshot&)> effect;
    // Where the outcome follows from the stored state alone: the refusal
    // that must come, or empty when the operation must succeed.
    std::optional<std::string> expected;
    // What a selector word names, as the operations read it: a day word
    // that no alias claims stands for its date.
    auto resolve = [&](std::string_view w) -> app::Result<int64_t> {
      ARBO_TRY_ASSIGN(const app::Selector s, a.DaySelector(sel(w)));
      return a.selectorToID(s);
    };
    auto id1 = [&] { return resolve(w1); };
    // The refusal for a selector that names no stored node, if any.
    auto missing = [&](const app::Result<int64_t>& id) -> std::optional<std::string> {
      if (!id) return id.error().Message();
      if (!before.nodes.count(*id)) return "node does not exist";
      return std::nullopt;
    };
    if (op == "a") {
      expected = fuzz::NameErrorRef(rest).value_or("");
      auto n = a.AddRoot(std::string(rest));
      ok = succeeded(n, refusal);
      if (ok) {
        fuzz::Check(*n && (*n)->Name == rest && (*n)->IsRoot(), "a new root");
        const int64_t id = (*n)->ID;
        effect = [id](const Snapshot& s) {
          fuzz::Check(s.nodes.count(id) && !s.completed(id), "a new root is stored");
        };
      }
    } else if (op == "p") {
      // A numeric predecessor that names no stored node is refused as
      // missing before anything is stored, whatever identifier the new row
      // would have had; the name is checked first.
      auto parent = id1();
      if (auto badName = fuzz::NameErrorRef(rest1)) {
        expected = *badName;
      } else if (parent && *parent >= 1 && !before.nodes.count(*parent)) {
        expected = "link origin does not exist";
      }
      auto n = a.AddChild(std::string(rest1), sel(w1));
      ok = succeeded(n, refusal);
      if (ok) {
        fuzz::Check(*n && (*n)->Name == rest1 && (*n)->Parents().size() == 1, "a new child");
        const int64_t id = (*n)->ID, parent = (*n)->Parents()[0]->ID;
        auto resolved = id1();
        fuzz::Check(resolved && *resolved == parent, "the child is under its predecessor");
        effect = [id, parent](const Snapshot& s) {
          fuzz::Check(s.links.count({parent, id}) && !s.completed(id) && !s.completed(parent),
                      "a new child is stored under its unfinished parent");
        };
      }
    } else if (op == "l" || op == "u") {
      const bool link = op == "l";
      if (link) {
        auto r = a.LinkNodes(sel(w1), sel(w2));
        ok = succeeded(r, refusal);
        fuzz::Check(!ok || r->has_value(), "a new link is returned");
      } else {
        auto o = resolve(w1), d = resolve(w2);
        if (!o || !d) {
          expected = (!o ? o : d).error().Message();
        } else if (*o == 0 || *d == 0) {
          expected = "link does not exist";
        } else if (!before.links.count({*o, *d})) {
          expected =
              "link (" + std::to_string(*o) + ") -> (" + std::to_string(*d) + ") does not exist";
        } else {
          expected = "";
        }
        ok = succeeded(a.UnlinkNodes(sel(w1), sel(w2)), refusal);
      }
      if (ok) {
        auto o = resolve(w1), d = resolve(w2);
        fuzz::Check(o && d, "the endpoints resolve");
        const int64_t origin = *o, dest = *d;
        effect = [origin, dest, link](const Snapshot& s) {
          fuzz::Check(s.links.count({origin, dest}) == (link ? 1u : 0u), "the link is (un)stored");
        };
      }
    } else if (op == "m") {
      ok = succeeded(a.MoveNode(sel(w1), sel(w2)), refusal);
      if (ok) {
        // Resolved after the move, which may have created the day.
        auto o = resolve(w1), d = resolve(w2);
        fuzz::Check(o && d, "the endpoints resolve");
        const int64_t origin = *o, dest = *d;
        effect = [origin, dest](const Snapshot& s) {
          fuzz::Check(s.links.count({origin, dest}) == 1u, "the target is under the origin");
          const bool day = fuzz::IsDateNameRef(s.nodes.at(origin).name);
          for (const auto& [p, c] : s.links) {
            if (c != dest || p == origin) continue;
            fuzz::Check(fuzz::IsDateNameRef(s.nodes.at(p).name) != day,
                        "no other parent of the origin's kind is left");
          }
        };
      }
    } else if (op == "c" || op == "x") {
      const bool check = op == "c";
      auto target = id1();
      expected = missing(target).value_or("");
      ok = succeeded(check ? a.CheckNode(sel(w1)) : a.UncheckNode(sel(w1)), refusal);
      if (ok) {
        fuzz::Check(target.has_value(), "the checked node resolves");
        const int64_t id = *target;
        effect = [id, check](const Snapshot& s) {
          fuzz::Check(s.completed(id) == check, "the node is (un)checked");
          for (int64_t d : below(s, id)) {
            fuzz::Check(s.completed(d) == check, "everything below it is (un)checked");
          }
        };
      }
    } else if (op == "r") {
      auto target = id1();
      const auto badName = fuzz::NameErrorRef(rest1);
      if (fuzz::IsDateNameRef(rest1)) {
        expected = "date nodes cannot be renamed";
      } else if (!target) {
        expected = target.error().Message();
      } else if (*target == 0) {
        expected = "node does not exist";
      } else if (badName) {
        expected = *badName;
      } else if (!before.nodes.count(*target)) {
        expected = "node does not exist";
      } else if (fuzz::IsDateNameRef(before.nodes.at(*target).name)) {
        expected = "date nodes cannot be renamed";
      } else {
        expected = "";
      }
      ok = succeeded(a.RenameNode(sel(w1), std::string(rest1)), refusal);
      if (ok) {
        const int64_t id = *target;
        const std::string name(rest1);
        effect = [id, name](const Snapshot& s) {
          fuzz::Check(s.nodes.count(id) && s.nodes.at(id).name == name, "the node is renamed");
        };
      }
    } else if (op == "s") {
      auto id = fuzz::ParseInt64Ref(w1);
      if (!id) continue;
      expected = "";
      if (rest1.size() > 100) {
        expected = "invalid alias (alias too long)";
      } else if (!before.nodes.count(*id)) {
        expected = "node does not exist";
      } else if (!rest1.empty()) {
        for (const auto& [other, row] : before.nodes) {
          if (other != *id && row.alias == rest1) expected = "alias already exists";
        }
      }
      ok = succeeded(a.SetAlias(*id, std::string(rest1)), refusal);
      if (ok) {
        const int64_t target = *id;
        const std::string alias(rest1);
        effect = [target, alias](const Snapshot& s) {
          fuzz::Check(s.nodes.count(target) && s.nodes.at(target).alias == alias,
                      "the alias is set");
        };
      }
    } else if (op == "d" || op == "D") {
      auto target = id1();
      expected = missing(target).value_or("");
      auto removed = op == "d" ? a.RemoveNode(sel(w1)) : a.RemoveNodeRecursive(sel(w1));
      ok = succeeded(removed, refusal);
      if (ok) {
        const int64_t id = *target;
        std::vector<int64_t> gone;
        if (op == "D") {
          for (const NodeRef& n : *removed) gone.push_back(n->ID);
          fuzz::Check(!gone.empty() && gone[0] == id, "the removed node comes first");
        } else {
          gone.push_back(id);
        }
        effect = [gone](const Snapshot& s) {
          for (int64_t g : gone) fuzz::Check(s.nodes.count(g) == 0, "a removed node is gone");
        };
      }
    } else if (op == "i") {
      std::string outline(rest1);
      for (char& c : outline) {
        if (c == '|') c = '\n';
      }
      std::istringstream in(outline);
      auto trees = multitree::ImportTrees(in);
      if (!trees) continue;
      // Each tree is one application call, checked on its own.
      for (const NodeRef& tree : *trees) {
        const size_t count = tree->All().size();
        auto stored = w1 == "-" ? a.AddRootTree(*tree) : a.AddChildTree(*tree, sel(w1));
        Snapshot after = reader.Read();
        if (!stored) {
          fuzz::Check(knownRefusal(stored.error().Message()),
                      "a refusal is one of the system's messages", stored.error().Message());
          fuzz::Check(after == before, "a failed import of a tree changes nothing",
                      stored.error().Message());
        } else {
          // Under a day without a date node, the date node comes too.
          const size_t added = after.nodes.size() - before.nodes.size();
          fuzz::Check((added == count || (added == count + 1 && fuzz::IsDateNameRef(w1))) &&
                          after.nodes.count(*stored) == 1,
                      "an imported tree is stored whole");
        }
        if (after != before) {
          checkStored(after);
          checkLoading(a, after);
        }
        before = std::move(after);
      }
      continue;
    } else {
      continue;
    }

    Snapshot after = reader.Read();
    if (expected && expected->empty()) {
      fuzz::Check(ok, "the operation succeeds", std::string(line) + ": " + refusal);
    } else if (expected) {
      fuzz::Check(!ok && refusal == *expected, "the operation is refused as the state says",
                  std::string(line) + ": " + (ok ? "succeeded" : refusal) + ", want " + *expected);
    }
    if (!ok) {
      fuzz::Check(knownRefusal(refusal), "a refusal is one of the system's messages", refusal);
      fuzz::Check(after == before, "a failed operation changes nothing", std::string(line));
    } else if (effect) {
      effect(after);
    }
    // An unchanged file was checked already.
    if (after != before) {
      checkStored(after);
      checkLoading(a, after);
    }
    before = std::move(after);
  }
  a.Close();
  return 0;
}
