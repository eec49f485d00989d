/*
 * Builds plans for several shapes with one fixed clock in place of the current time and checks the
 * rows in memory. The tests turn a plan's links into parent and child lists with listsOf and look
 * rows up by ID with node, which relies on IDs that run from 1 without gaps; the first
 * parameterized test asserts that numbering. The parameterized tests cover structure, stored
 * completion, times and names, and targets. The plain tests after them pin known sizes, refused
 * shapes and the special target tasks at chosen sizes.
 */
#include "bench/plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "multitree/validate.h"

namespace bench {
namespace {

// 2026-12-15 14:30 UTC.
constexpr Clock kClock{2026, 12, 15, 1797345000};

// The plan's links as parent and child lists by ID.
struct Lists {
  // A root has no key in parents and a leaf none in children, until operator[] adds an empty list.
  // Code that asks whether a key exists must use contains or find, on a map not yet indexed with
  // that ID.
  std::map<int64_t, std::vector<int64_t>> parents, children;
};

Lists listsOf(const Plan& p) {
  Lists l;
  for (const LinkRow& link : p.links) {
    // The lists follow link IDs and need not ascend by child ID, so finding a parent's first child
    // takes a minimum, not front().
    l.children[link.origin].push_back(link.dest);
    l.parents[link.dest].push_back(link.origin);
  }
  return l;
}

// ID 1 is row 0. An ID of 0, which marks an absent target, turns into a huge index in the cast, so
// at() throws and the test fails instead of reading outside the rows.
const NodeRow& node(const Plan& p, int64_t id) { return p.nodes.at(static_cast<size_t>(id - 1)); }

bool isDate(const Plan& p, int64_t id) { return multitree::IsDateName(node(p, id).name); }

class PlanShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(PlanShapeTest, RowsFormOneValidMultitree) {
  const Shape shape = GetParam();
  const Plan p = MakePlan(shape, kClock);
  const int64_t areas = shape.tasks / 100;
  // Rounds up, so a last project with fewer than 10 areas counts too: 2,500 tasks make 25 areas
  // and (25 + 9) / 10 = 3 projects.
  const int64_t projects = (areas + 9) / 10;
  ASSERT_EQ(static_cast<int64_t>(p.nodes.size()), shape.tasks + areas + projects + shape.days);
  // Two links per task (area and first day), a third for every third task rounded up, and one from
  // a project to each area. For 100 tasks that is 200 + 34 + 1 = 235.
  ASSERT_EQ(static_cast<int64_t>(p.links.size()), 2 * shape.tasks + (shape.tasks + 2) / 3 + areas);
  // Asserted before anything else looks at rows, because node and the group table below use IDs as
  // positions.
  for (size_t i = 0; i < p.nodes.size(); ++i) ASSERT_EQ(p.nodes[i].id, static_cast<int64_t>(i) + 1);
  for (size_t i = 0; i < p.links.size(); ++i) ASSERT_EQ(p.links[i].id, static_cast<int64_t>(i) + 1);
  Lists l = listsOf(p);

  // No repeated link, no link into a date node.
  std::set<std::pair<int64_t, int64_t>> seen;
  for (const LinkRow& link : p.links) {
    EXPECT_TRUE(seen.emplace(link.origin, link.dest).second) << link.origin << "->" << link.dest;
    EXPECT_FALSE(isDate(p, link.dest)) << link.dest;
    EXPECT_NE(link.origin, link.dest);
  }

  // From every root, each node is reached at most once (no diamond), and
  // every node is reached from some root (no cycle hides from the roots).
  std::set<int64_t> reached;
  for (const NodeRow& n : p.nodes) {
    // Walks start at roots only. The loop below indexes children, not parents, so this test for a
    // missing key stays reliable.
    if (l.parents.contains(n.id)) continue;
    std::map<int64_t, int> hits;
    std::vector<int64_t> stack{n.id};
    while (!stack.empty()) {
      int64_t id = stack.back();
      stack.pop_back();
      // Stopping at the second visit also ends the walk when a cycle can be reached from the root;
      // with a mere EXPECT it would never finish.
      ASSERT_EQ(++hits[id], 1) << "node " << id << " reached twice from root " << n.id;
      reached.insert(id);
      for (int64_t c : l.children[id]) stack.push_back(c);
    }
  }
  // The nodes of a cycle with no root above them are never walked, so they would show up here as a
  // smaller count.
  EXPECT_EQ(reached.size(), p.nodes.size());

  // One connected graph.
  std::vector<int64_t> group(p.nodes.size() + 1);
  // Union-find over IDs: each node starts as its own group, each link joins two groups, and find
  // follows the entries up to a group's representative. Slot 0 stays unused because IDs start at
  // 1.
  for (size_t i = 0; i < group.size(); ++i) group[i] = static_cast<int64_t>(i);
  auto find = [&](int64_t x) {
    while (group[static_cast<size_t>(x)] != x) x = group[static_cast<size_t>(x)];
    return x;
  };
  for (const LinkRow& link : p.links)
    group[static_cast<size_t>(find(link.origin))] = find(link.dest);
  std::set<int64_t> groups;
  for (const NodeRow& n : p.nodes) groups.insert(find(n.id));
  // The walks above would also accept several separate trees; this rules them out.
  EXPECT_EQ(groups.size(), 1u);

  // The days: one date node per day, the last one today, each a root.
  std::vector<std::string> dates;
  for (const NodeRow& n : p.nodes) {
    if (isDate(p, n.id)) dates.push_back(n.name);
  }
  // Year, month and day with leading zeros sort as text in calendar order, so back() is the latest
  // day.
  std::sort(dates.begin(), dates.end());
  ASSERT_EQ(static_cast<int>(dates.size()), shape.days);
  EXPECT_EQ(dates.back(), "2026-12-15");
  EXPECT_EQ(p.targets.today, "2026-12-15");

  // Tasks: under one area and one or two days.
  int64_t leaves = 0;
  for (const NodeRow& n : p.nodes) {
    // A task is recognized as a childless node that is not a date. An area or project left without
    // children would be counted as well and break the total below.
    if (isDate(p, n.id) || !l.children[n.id].empty()) continue;
    ++leaves;
    int days = 0, others = 0;
    // The conditional picks one of the two counters itself, not a copy, and the ++ outside the
    // parentheses raises it.
    for (int64_t parent : l.parents[n.id]) (isDate(p, parent) ? days : others)++;
    EXPECT_EQ(others, 1) << n.id;
    EXPECT_TRUE(days == 1 || days == 2) << n.id;
  }
  EXPECT_EQ(leaves, shape.tasks);
}

TEST_P(PlanShapeTest, StoredCompletionFollowsTheRule) {
  const Plan p = MakePlan(GetParam(), kClock);
  Lists l = listsOf(p);
  for (const NodeRow& n : p.nodes) {
    auto it = l.children.find(n.id);
    // Leaves are skipped, since their state is not derived from other nodes.
    if (it == l.children.end()) continue;
    bool all = std::all_of(it->second.begin(), it->second.end(),
                           [&](int64_t c) { return node(p, c).completed.has_value(); });
    ASSERT_EQ(n.completed.has_value(), all) << n.id;
    // The expected time is that of the child with the smallest ID, not the earliest or latest
    // time: if child 7 was done at 200 and child 9 at 100, the parent must hold 200.
    int64_t first = *std::min_element(it->second.begin(), it->second.end());
    if (all) {
      EXPECT_EQ(n.completed, node(p, first).completed) << n.id;
    }
  }
  // About a third of the tasks are done.
  EXPECT_GE(p.completed_tasks * 100, p.tasks * 28);
  // Multiplying both sides keeps the comparison in integers: at 1,000 tasks, 280 to 380 completed
  // ones pass.
  EXPECT_LE(p.completed_tasks * 100, p.tasks * 38);
}

TEST_P(PlanShapeTest, TimesAndNamesArePlausible) {
  const Plan p = MakePlan(GetParam(), kClock);
  std::set<std::string> aliases;
  int64_t previous = 0;
  for (const NodeRow& n : p.nodes) {
    // Equal times are allowed, so several rows may be created in the same second.
    EXPECT_GE(n.created, previous) << "rows are in creation order";
    previous = n.created;
    EXPECT_LE(n.created, kClock.now);
    if (n.completed) {
      EXPECT_GE(*n.completed, n.created) << n.id;
      EXPECT_LE(*n.completed, kClock.now) << n.id;
    }
    if (!isDate(p, n.id)) {
      EXPECT_TRUE(multitree::ValidateNodeName(n.name)) << n.name;
    }
    if (n.alias.empty()) continue;
    EXPECT_TRUE(aliases.insert(n.alias).second) << n.alias;
    EXPECT_FALSE(std::all_of(n.alias.begin(), n.alias.end(), ::isdigit)) << n.alias;
  }
  EXPECT_FALSE(aliases.empty());
}

TEST_P(PlanShapeTest, TargetsLetEveryCommandSucceed) {
  const Plan p = MakePlan(GetParam(), kClock);
  const Targets& t = p.targets;
  Lists l = listsOf(p);
  auto dayParents = [&](int64_t id) {
    std::vector<std::string> names;
    for (int64_t parent : l.parents[id]) {
      if (isDate(p, parent)) names.push_back(node(p, parent).name);
    }
    return names;
  };

  EXPECT_TRUE(l.parents[t.project].empty());
  // Date nodes have no parents either, so the check for a root alone would accept a day as the
  // project.
  EXPECT_FALSE(isDate(p, t.project));
  // Comparing the whole list also proves that the area has no second parent.
  EXPECT_EQ(l.parents[t.area], std::vector<int64_t>{t.project});
  EXPECT_FALSE(node(p, t.area).completed);

  // An assertion, because the next line reads element 0.
  ASSERT_EQ(dayParents(t.task).size(), 1u);
  EXPECT_NE(dayParents(t.task)[0], t.free_day);
  EXPECT_TRUE(multitree::IsDateName(t.free_day));
  EXPECT_FALSE(node(p, t.task).completed);
  EXPECT_TRUE(std::ranges::count(l.children[t.area], t.task));

  auto two = dayParents(t.two_day_task);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(std::ranges::count(two, t.second_day));

  EXPECT_TRUE(node(p, t.done_task).completed);
  EXPECT_FALSE(node(p, t.aliased_task).alias.empty());
  EXPECT_EQ(t.tasks, p.tasks);
}

// From the smallest shape that ValidateShape accepts, 100 tasks on 14 days, to 2,500 tasks, whose
// third project has just 5 areas.
INSTANTIATE_TEST_SUITE_P(Shapes, PlanShapeTest,
                         ::testing::Values(Shape{.tasks = 100, .days = 14},
                                           Shape{.tasks = 200, .days = 30},
                                           Shape{.tasks = 1000, .days = 365},
                                           Shape{.tasks = 2500, .days = 365}));

TEST(PlanTest, DoneTaskLiesInACompletedAreaWhenThereIsOne) {
  const Plan p = MakePlan({.tasks = 1000}, kClock);
  Lists l = listsOf(p);
  int64_t area = 0;
  // The parent that is not a date is the area. If there were none, area would stay 0 and node
  // would throw.
  for (int64_t parent : l.parents[p.targets.done_task]) {
    if (!isDate(p, parent)) area = parent;
  }
  EXPECT_TRUE(node(p, area).completed);
}

TEST(PlanTest, TheLastOpenTaskIsTheLastOpenChildOfItsParents) {
  // 400 lies below the limit of 500 for a last open task, 1,000 fills exactly one project, and
  // 2,500 spreads over three.
  for (int64_t tasks : {400, 1000, 2500}) {
    const Plan p = MakePlan({.tasks = tasks}, kClock);
    const Targets& t = p.targets;
    EXPECT_EQ(t.next_id, static_cast<int64_t>(p.nodes.size()) + 1);
    if (tasks < 500) {
      EXPECT_EQ(t.last_open_task, 0);
      continue;
    }
    Lists l = listsOf(p);
    ASSERT_NE(t.last_open_task, 0);
    EXPECT_FALSE(node(p, t.last_open_task).completed);
    ASSERT_EQ(l.parents[t.last_open_task].size(), 2u) << tasks;  // its area and one day
    for (int64_t parent : l.parents[t.last_open_task]) {
      // Both parents are open while all their other children are done, so this task alone holds
      // them open.
      EXPECT_FALSE(node(p, parent).completed);
      for (int64_t sibling : l.children[parent]) {
        if (sibling == t.last_open_task) continue;
        EXPECT_TRUE(node(p, sibling).completed) << sibling;
      }
    }
    // The other project holds neither the task nor its area.
    if (t.other_project != 0) {
      for (int64_t parent : l.parents[t.last_open_task]) {
        EXPECT_EQ(std::ranges::count(l.children[t.other_project], parent), 0);
      }
    }
    // Another project exists only at 2,500 tasks; the 10 areas of 1,000 tasks all fit in one.
    EXPECT_EQ(t.other_project != 0, tasks == 2500);
  }
}

TEST(PlanTest, OneThousandTasksKeepTheKnownSizes) {
  // Earlier figures were measured on this shape: 1,000 tasks are 1,376
  // nodes and 2,344 links.
  const Plan p = MakePlan({.tasks = 1000}, kClock);
  // 1,000 tasks + 10 areas + 1 project + 365 days. The links are 2,000 + 334 + 10.
  EXPECT_EQ(p.nodes.size(), 1376u);
  EXPECT_EQ(p.links.size(), 2344u);
}

// Each refused shape breaks a different rule: 150 is no multiple of 100, 0 has no tasks, 13 days
// are too few, and 365 days exceed 100 tasks.
TEST(PlanTest, ShapesOutsideTheRangeAreRefused) {
  EXPECT_EQ(ValidateShape({.tasks = 1000, .days = 365}), "");
  EXPECT_NE(ValidateShape({.tasks = 150, .days = 365}), "");
  EXPECT_NE(ValidateShape({.tasks = 0, .days = 365}), "");
  EXPECT_EQ(ValidateShape({.tasks = 100, .days = 14}), "");
  EXPECT_NE(ValidateShape({.tasks = 100, .days = 13}), "");
  EXPECT_NE(ValidateShape({.tasks = 100, .days = 365}), "");
}

}  // namespace
}  // namespace bench
