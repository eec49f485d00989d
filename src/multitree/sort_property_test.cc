// The name sort copies long lists' names into one buffer first; the order
// must be exactly that of the sort over the nodes' own names
// (reference::SortNodesByName), also where the comparison is no strict
// weak order (digits of different scripts).
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "multitree/node.h"
#include "multitree/sort.h"
#include "multitree/sort_reference.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

// Names from pieces that meet at the edges of the comparison: ASCII and
// other scripts' digits, leading zeros, letters, a broken sequence.
rc::Gen<std::string> name() {
  static const std::vector<std::string> kPieces = {"0", "1", "9", "10", "01", "٣", "١٠",  "５",
                                                   "१", "Ø", "é", "a",  "B",  " ", "\xff"};
  return rc::gen::map(rc::gen::container<std::vector<std::string>>(*rc::gen::inRange<size_t>(0, 4),
                                                                   rc::gen::elementOf(kPieces)),
                      [](const std::vector<std::string>& pieces) {
                        std::string out;
                        for (const std::string& p : pieces) out += p;
                        return out;
                      });
}

RC_GTEST_PROP(SortNodesByNameProperty, SameOrderAsOverTheNodesOwnNames, ()) {
  // Lengths on both sides of the one from which names are copied.
  const size_t n = *rc::gen::inRange<size_t>(0, 700);
  const auto names = *rc::gen::container<std::vector<std::string>>(n, name());
  std::vector<NodeRef> refs;
  std::vector<Node*> nodes;
  for (size_t i = 0; i < n; ++i) {
    refs.push_back(NewNode(static_cast<int64_t>(i + 1), names[i]));
    nodes.push_back(refs.back().get());
  }
  std::vector<Node*> want = nodes;
  reference::SortNodesByName(want);
  SortNodesByName(nodes);
  RC_ASSERT(testing::IDs(nodes) == testing::IDs(want));
}

}  // namespace
}  // namespace multitree
