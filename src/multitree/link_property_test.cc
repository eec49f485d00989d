// The link rules against their reference form: on random multitrees, for
// random pairs of endpoints in one graph and in two separately built copies
// of it, validateNewLink and reference::validateNewLink give the same
// verdict and the same message.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "multitree/link.h"
#include "multitree/link_reference.h"
#include "multitree/node.h"

namespace multitree {
namespace {

// A graph as data: node IDs and names, and links as index pairs in the order
// they were added.
struct Shape {
  std::vector<int64_t> ids;
  std::vector<std::string> names;
  std::vector<std::pair<size_t, size_t>> links;
};

// Fresh nodes linked as the shape says, without any rule check.
std::vector<NodeRef> build(const Shape& s) {
  std::vector<NodeRef> nodes;
  for (size_t i = 0; i < s.ids.size(); ++i) nodes.push_back(NewNode(s.ids[i], s.names[i]));
  for (auto [o, d] : s.links) appendLink(nodes[o].get(), nodes[d].get());
  return nodes;
}

std::string outcome(const Status& s) { return s ? "accepted" : s.error().Message(); }

// A random multitree: nodes with distinct IDs in random order, some named as
// dates, and random links kept only when the reference rules accept them.
rc::Gen<Shape> genMultitree() {
  return rc::gen::exec([] {
    const size_t n = *rc::gen::inRange<size_t>(1, 14);
    Shape s;
    for (size_t i = 0; i < n; ++i) {
      s.ids.push_back(static_cast<int64_t>(i) + 1);
      s.names.push_back(*rc::gen::weightedElement<bool>({{1, true}, {7, false}})
                            ? "2021-03-0" + std::to_string(i % 9 + 1)
                            : "task " + std::to_string(i));
    }
    // Shuffle the IDs so that ID order and insertion order differ.
    for (size_t i = n; i > 1; --i) {
      std::swap(s.ids[i - 1], s.ids[*rc::gen::inRange<size_t>(0, i)]);
    }
    const int attempts = *rc::gen::inRange(0, static_cast<int>(3 * n));
    for (int a = 0; a < attempts; ++a) {
      size_t o = *rc::gen::inRange<size_t>(0, n);
      size_t d = *rc::gen::inRange<size_t>(0, n);
      std::vector<NodeRef> g = build(s);
      if (reference::validateNewLink(g[o].get(), g[d].get())) s.links.emplace_back(o, d);
    }
    return s;
  });
}

RC_GTEST_PROP(LinkRulesProperty, SameVerdictAsReferenceInOneGraph, ()) {
  const Shape s = *genMultitree();
  const size_t n = s.ids.size();
  const size_t o = *rc::gen::inRange<size_t>(0, n);
  const size_t d = *rc::gen::inRange<size_t>(0, n);
  std::vector<NodeRef> g = build(s);
  RC_ASSERT(outcome(validateNewLink(g[o].get(), g[d].get())) ==
            outcome(reference::validateNewLink(g[o].get(), g[d].get())));
}

RC_GTEST_PROP(LinkRulesProperty, SameVerdictAsReferenceAcrossTwoCopies, ()) {
  const Shape s = *genMultitree();
  const size_t n = s.ids.size();
  const size_t o = *rc::gen::inRange<size_t>(0, n);
  const size_t d = *rc::gen::inRange<size_t>(0, n);
  std::vector<NodeRef> first = build(s);
  std::vector<NodeRef> second = build(s);
  const std::string fast = outcome(validateNewLink(first[o].get(), second[d].get()));
  RC_ASSERT(fast == outcome(reference::validateNewLink(first[o].get(), second[d].get())));
  // The same answer as in one graph.
  RC_ASSERT(fast == outcome(validateNewLink(first[o].get(), first[d].get())));
}

}  // namespace
}  // namespace multitree
