// Fuzzes the drawings of random graphs. Each input line is one step of
// building a graph in memory (numbers are indexes into the nodes made so
// far, taken modulo their count):
//   n NAME       a new node with the next free ID
//   i ID NAME    a new node with that ID, when no node has it yet
//   l A B        link A -> B through the link rules (refusals are fine)
//   u A B        remove the link A -> B (refusals are fine)
//   c A TIME     A completed at TIME (seconds since the epoch)
//   o A          A not completed
//   a A ALIAS    A's alias
//   s A          sort A's children by name
// Then every node is drawn as a line, a tree and a neighbourhood, as for a
// file (plain) and for a terminal (colour and escaping), with kToday as
// today. Checked: the graph obeys the multitree rules, the tree
// has one line per node below the start, the neighbourhood one line per
// parent or child beyond the first, and the tree's first line is the node's
// line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "graph_check.h"
#include "multitree/draw_context.h"
#include "multitree/link.h"
#include "multitree/node.h"
#include "multitree/sort.h"

namespace {

using multitree::Node;
using multitree::NodeRef;

constexpr size_t kMaxNodes = 64;
// The day the drawings take as today: the day of the corpus's date node.
constexpr const char* kToday = "2024-02-29";

size_t countLines(const std::string& s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// A number from the front of the text, and the text after it and one space.
bool takeNumber(std::string_view& rest, int64_t& out) {
  auto [word, after] = fuzz::SplitWord(rest);
  auto v = fuzz::ParseInt64Ref(word);
  if (!v) return false;
  out = *v;
  rest = after;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<NodeRef> nodes;
  std::set<int64_t> ids;
  int64_t next = 1;
  auto pick = [&](int64_t i) -> Node* {
    const auto n = static_cast<int64_t>(nodes.size());
    return nodes[static_cast<size_t>(((i % n) + n) % n)].get();
  };

  for (std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
    auto [op, rest] = fuzz::SplitWord(line);
    int64_t a = 0, b = 0;
    if (op == "n" || op == "i") {
      int64_t id = next;
      if (op == "i" && (!takeNumber(rest, id) || id == 0 || ids.count(id))) continue;
      if (nodes.size() >= kMaxNodes) continue;
      while (op == "n" && ids.count(id)) ++id;
      ids.insert(id);
      if (id >= next && id < INT64_MAX) next = id + 1;
      nodes.push_back(multitree::NewNode(id, std::string(rest)));
      continue;
    }
    if (nodes.empty() || !takeNumber(rest, a)) continue;
    if (op == "l" && takeNumber(rest, b)) {
      (void)multitree::LinkNodes(pick(a), pick(b));
    } else if (op == "u" && takeNumber(rest, b)) {
      (void)multitree::UnlinkNodes(pick(a), pick(b));
    } else if (op == "c" && takeNumber(rest, b)) {
      pick(a)->Completed = b;
    } else if (op == "o") {
      pick(a)->Completed.reset();
    } else if (op == "a") {
      pick(a)->Alias = std::string(rest);
    } else if (op == "s") {
      multitree::SortChildrenByName(*pick(a));
    }
  }

  // The graph in memory obeys the rules and its lists mirror each other.
  fuzz::PlainGraph plain;
  for (const NodeRef& n : nodes) {
    plain.names[n->ID] = n->Name;
    for (const Node* c : n->Children()) {
      plain.links.push_back({n->ID, c->ID});
      fuzz::Check(std::count(c->Parents().begin(), c->Parents().end(), n.get()) == 1,
                  "a child lists its parent once");
    }
    for (const Node* p : n->Parents()) {
      fuzz::Check(std::count(p->Children().begin(), p->Children().end(), n.get()) == 1,
                  "a parent lists its child once");
    }
  }
  const std::string broken = fuzz::MultitreeViolation(plain);
  fuzz::Check(broken.empty(), "the link rules keep a multitree", broken);

  for (bool terminal : {false, true}) {
    const multitree::DrawContext ctx{.today = kToday, .color = terminal, .escape = terminal};
    for (const NodeRef& n : nodes) {
      const std::string line = n->String(ctx);
      const std::string tree = n->StringTree(ctx);
      const std::string neighbours = n->StringNeighbors(ctx);
      fuzz::Check(countLines(line) == 0, "a node's line has no line break");
      fuzz::Check(countLines(tree) == 1 + n->Descendants().size(), "one tree line per node");
      fuzz::Check(!tree.empty() && tree.back() == '\n', "the tree ends with a line feed");
      const size_t parents = n->Parents().size(), children = n->Children().size();
      fuzz::Check(countLines(neighbours) ==
                      std::max<size_t>(parents, 1) + (children > 1 ? children - 1 : 0),
                  "one neighbourhood line per parent or child beyond the first");
      if (!fuzz::IsDateNameRef(n->Name)) {
        fuzz::Check(tree.compare(0, line.size() + 1, line + "\n") == 0,
                    "the tree starts with the node's line");
      }
    }
  }
  return 0;
}
