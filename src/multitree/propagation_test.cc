// The propagation against its reference form, on random graphs in memory,
// and the work it does on wide and deep graphs.
#include "multitree/propagation.h"
#include "multitree/propagation_reference.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "multitree/link.h"

namespace multitree {
namespace {

// How to build one case: nodes 1..n with random completion, links tried in
// order (kept when the rules accept them), and optionally a second, separate
// copy of the same graph with one link from a node of the first to a node
// of the second, as a link between two loaded graphs stands in memory.
struct Recipe {
  int n = 1;
  std::vector<std::optional<int64_t>> completed;
  std::vector<std::pair<int, int>> links;
  bool twoCopies = false;
  int origin = 0, dest = 0;  // the link between the copies; the propagation starts at origin
};

struct Built {
  std::vector<NodeRef> held;
  std::vector<Node*> all;  // every object, in the order made
  Node* start = nullptr;
};

std::vector<Node*> copyOf(const Recipe& r, Built& b) {
  std::vector<Node*> nodes;
  for (int i = 0; i < r.n; ++i) {
    b.held.push_back(NewNode(i + 1, fmt::format("n{}", i + 1)));
    b.held.back()->Completed = r.completed[static_cast<size_t>(i)];
    nodes.push_back(b.held.back().get());
    b.all.push_back(nodes.back());
  }
  for (auto [o, d] : r.links) (void)LinkNodes(nodes[o], nodes[d]);
  return nodes;
}

Built build(const Recipe& r) {
  Built b;
  std::vector<Node*> first = copyOf(r, b);
  b.start = first[static_cast<size_t>(r.origin)];
  if (r.twoCopies) {
    std::vector<Node*> second = copyOf(r, b);
    (void)LinkNodes(first[static_cast<size_t>(r.origin)], second[static_cast<size_t>(r.dest)]);
  }
  return b;
}

std::string describe(const Built& b, const std::vector<Node*>& changed) {
  std::string out = "changed";
  for (const Node* n : changed) out += fmt::format(" {}", n->ID);
  out += "\n";
  for (const Node* n : b.all) {
    out += fmt::format("{}:{} ", n->ID, n->Completed ? std::to_string(*n->Completed) : "-");
  }
  return out;
}

RC_GTEST_PROP(PropagationTest, SameChangesAsReference, ()) {
  Recipe r;
  r.n = *rc::gen::inRange(1, 14);
  for (int i = 0; i < r.n; ++i) {
    r.completed.push_back(*rc::gen::element(0, 1, 2) == 0 ? std::nullopt
                                                          : std::optional<int64_t>(100 + i));
  }
  const int tries = *rc::gen::inRange(0, 3 * r.n);
  for (int t = 0; t < tries; ++t) {
    r.links.emplace_back(*rc::gen::inRange(0, r.n), *rc::gen::inRange(0, r.n));
  }
  r.origin = *rc::gen::inRange(0, r.n);
  r.twoCopies = *rc::gen::element(false, false, true);
  r.dest = *rc::gen::inRange(0, r.n);

  Built fast = build(r), reference = build(r);
  const auto changedFast = PropagateCompletion(fast.start);
  const auto changedReference = reference::PropagateCompletion(reference.start);
  RC_ASSERT(describe(fast, changedFast) == describe(reference, changedReference));
}

// A chain `depth` deep with `width` leaves under its bottom node, nothing
// completed but every other leaf: the leaves' propagations all reach the
// top.
struct WideUnderDeep {
  std::vector<NodeRef> held;
  Node* top = nullptr;
};

WideUnderDeep wideUnderDeep(int depth, int width) {
  WideUnderDeep g;
  int64_t id = 0;
  auto make = [&] {
    g.held.push_back(NewNode(++id, "n"));
    return g.held.back().get();
  };
  g.top = make();
  Node* bottom = g.top;
  for (int i = 1; i < depth; ++i) {
    Node* next = make();
    appendLink(bottom, next);  // a chain: nothing for the rules to refuse
    bottom = next;
  }
  for (int i = 0; i < width; ++i) {
    Node* leaf = make();
    if (i % 2 == 1) leaf->Completed = 5;
    appendLink(bottom, leaf);
  }
  return g;
}

struct WorkCase {
  const char* name;
  int depth, width;
};

// Each judgement reads no child the count already holds, and a visit that
// changes nothing goes no higher than needed: the work grows with the
// nodes, where the reference's grows with leaves times children (a wide
// day) or leaves times depth (leaves under a chain).
TEST(PropagationTest, WorkGrowsWithTheNodes) {
  for (const WorkCase& c : {WorkCase{"wide day", 1, 1000}, WorkCase{"wide under deep", 500, 500},
                            WorkCase{"deep chain", 2000, 1}}) {
    SCOPED_TRACE(c.name);
    const int64_t nodes = c.depth + c.width;
    WideUnderDeep fast = wideUnderDeep(c.depth, c.width);
    WideUnderDeep reference = wideUnderDeep(c.depth, c.width);
    PropagationWork work, referenceWork;
    EXPECT_EQ(PropagateCompletion(fast.top, &work).size(),
              reference::PropagateCompletion(reference.top, &referenceWork).size());
    EXPECT_LE(work.judgements, 2 * nodes);
    EXPECT_LE(work.childrenRead, 2 * nodes);
    if (c.width > 1) {
      EXPECT_GE(referenceWork.childrenRead, int64_t{c.width} * c.width / 2);
    }
  }
}

}  // namespace
}  // namespace multitree
