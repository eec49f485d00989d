/*
 * Checks FirstRefusedLink, which judges a whole link sequence at once, against adding the links in
 * turn under the reference rules. Both routes build fresh nodes from the same names and index
 * pairs, and describe turns their answers into text, so a comparison covers position and message
 * together. The fixed cases hold both routes to a written answer; the random property only asks
 * that they agree.
 */
#include "multitree/link_check.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

#include "multitree/link.h"
#include "multitree/link_reference.h"
#include "multitree/node.h"

namespace multitree {
namespace {

// "accepted", or the position and message of the first refused link.
std::string describe(const std::optional<Refusal>& r) {
  return r ? std::to_string(r->link) + ": " + r->error.Message() : "accepted";
}

// Adds the links one by one with the reference rules, stopping at the first
// refusal.
std::optional<Refusal> oneByOne(const std::vector<std::string>& names,
                                const std::vector<IndexLink>& links) {
  std::vector<NodeRef> nodes;
  for (size_t i = 0; i < names.size(); ++i) {
    // IDs start at 1 because the rules treat an endpoint with ID 0 as fatal.
    nodes.push_back(NewNode(static_cast<int64_t>(i) + 1, names[i]));
  }
  for (size_t i = 0; i < links.size(); ++i) {
    Node* o = nodes[links[i].first].get();
    Node* d = nodes[links[i].second].get();
    // The check has to come before appendLink, which applies no rules itself. The refused link is
    // never added, so i counts exactly the links accepted before it.
    if (auto st = reference::validateNewLink(o, d); !st) return Refusal{i, st.error()};
    appendLink(o, d);
  }
  return std::nullopt;
}

std::optional<Refusal> atOnce(const std::vector<std::string>& names,
                              const std::vector<IndexLink>& links) {
  // The raw pointers in nodes do not own anything; owners keeps the nodes alive until
  // FirstRefusedLink has returned.
  std::vector<NodeRef> owners;
  std::vector<const Node*> nodes;
  for (size_t i = 0; i < names.size(); ++i) {
    owners.push_back(NewNode(static_cast<int64_t>(i) + 1, names[i]));
    nodes.push_back(owners.back().get());
  }
  return FirstRefusedLink(nodes, links);
}

// The links are pairs of positions in names, origin first, and want is the text that describe
// gives.
struct Case {
  const char* name;
  std::vector<std::string> names;
  std::vector<IndexLink> links;
  const char* want;
};

class FirstRefused : public ::testing::TestWithParam<Case> {};

TEST_P(FirstRefused, FindsTheLinkTheRulesRefuseFirst) {
  const Case& c = GetParam();
  EXPECT_EQ(describe(atOnce(c.names, c.links)), c.want);
  EXPECT_EQ(describe(oneByOne(c.names, c.links)), c.want);
}

// The order of faults matters here. In DiamondBeforeCycle, link 3 gives R a second path to T
// before link 4 closes the cycle, so 3 is the answer. In CycleBeforeDate the date link at 2 limits
// the search to links 0 and 1, where link 1 already closes a cycle.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRefused,
    ::testing::Values(Case{"NoLinks", {"A"}, {}, "accepted"},
                      Case{"Tree", {"R", "A", "B", "C"}, {{0, 1}, {0, 2}, {1, 3}}, "accepted"},
                      Case{"TwoRootsShareAChild", {"R1", "R2", "T"}, {{0, 2}, {1, 2}}, "accepted"},
                      Case{"Repeated", {"A", "B"}, {{0, 1}, {0, 1}}, "1: link already exists"},
                      Case{
                          "DateBelow", {"A", "2021-03-01"}, {{0, 1}}, "0: cannot unroot date node"},
                      Case{"SelfLink", {"A"}, {{0, 0}}, "0: cycles are not allowed"},
                      Case{"CycleClosedLast",
                           {"A", "B", "C"},
                           {{0, 1}, {1, 2}, {2, 0}},
                           "2: cycles are not allowed"},
                      Case{"DiamondBeforeCycle",
                           {"R", "A", "B", "T"},
                           {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 0}},
                           "3: diamonds are not allowed"},
                      Case{"CycleBeforeDate",
                           {"A", "B", "2021-03-01"},
                           {{0, 1}, {1, 0}, {0, 2}},
                           "1: cycles are not allowed"},
                      Case{"DateBeforeCycle",
                           {"A", "B", "2021-03-01"},
                           {{0, 2}, {0, 1}, {1, 0}},
                           "0: cannot unroot date node"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Random sequences of links among a few nodes, some named as dates: the
// check of the whole sequence finds the same first refusal as adding the
// links one by one.
RC_GTEST_PROP(FirstRefusedLinkProperty, SameAsOneByOne, ()) {
  // The upper bound is excluded, so there are 1 to 9 nodes.
  const size_t n = *rc::gen::inRange<size_t>(1, 10);
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    names.push_back(*rc::gen::weightedElement<bool>({{1, true}, {9, false}})
                        ? "2021-03-01"
                        : "task " + std::to_string(i));
  }
  const size_t count = *rc::gen::inRange<size_t>(0, 3 * n);
  std::vector<IndexLink> links;
  for (size_t i = 0; i < count; ++i) {
    // Both ends are drawn independently, so self-links and repeated links turn up too.
    links.emplace_back(*rc::gen::inRange<size_t>(0, n), *rc::gen::inRange<size_t>(0, n));
  }
  RC_ASSERT(describe(atOnce(names, links)) == describe(oneByOne(names, links)));
}

}  // namespace
}  // namespace multitree
