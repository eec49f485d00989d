/*
 * Checks the status that a node derives from completion times in its graph, and the day window
 * that decides whether a completion falls on a date. Status cases build one graph from text, mark
 * some nodes completed and query one node. Window cases set a completion time on a lone node and
 * place it just inside or outside the day's bounds. Death tests expect exit code 2 and the exact
 * message for values that have no valid answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "multitree/civil_date.h"
#include "multitree/node.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

using testing::ScopedTimeZone;

using testing::Graph;

struct StatusCase {
  const char* graph;
  const char* completed;  // labels of the completed nodes, space separated
  const char* node;
  TaskStatus want;
};

// In "A>B>C A>D" with C completed, A and B are in progress because C lies below them, while D
// stays inactive: completion counts only downwards.
TEST(Status, FromOwnAndDescendantsCompletion) {
  const StatusCase cases[] = {
      {"A", "", "A", TaskStatusInactive},
      {"A", "A", "A", TaskStatusCompleted},
      {"A>B>C", "A", "A", TaskStatusCompleted},
      {"A>B>C A>D", "C", "A", TaskStatusInProgress},
      {"A>B>C A>D", "C", "B", TaskStatusInProgress},
      {"A>B>C A>D", "C", "D", TaskStatusInactive},
      {"A>B>C", "B", "A", TaskStatusInProgress},
      {"A>B>C", "B", "C", TaskStatusInactive},
      // Completion above or beside a node does not count.
      {"P>A>B Q>A", "P Q", "A", TaskStatusInactive},
      {"2021-03-01>T", "T", "2021-03-01", TaskStatusInProgress},
      {"2021-03-01>T", "2021-03-01 T", "2021-03-01", TaskStatusCompleted},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(std::string(c.graph) + " completed: " + c.completed + " node: " + c.node);
    Graph g(c.graph);
    // The completed labels are parsed as a graph of their own, used only for its node names; an
    // empty string gives no nodes. Each label must also occur in the case's graph, since the
    // lookup below otherwise yields a null pointer.
    Graph marks(c.completed);
    for (const NodeRef& m : marks.Nodes()) g[m->Name]->Completed = 100;
    const Node& n = *g[c.node];
    EXPECT_EQ(n.Status(), c.want);
    // Exactly one of the three predicates may hold, and it must agree with Status().
    EXPECT_EQ(n.IsCompleted(), c.want == TaskStatusCompleted);
    EXPECT_EQ(n.IsInProgress(), c.want == TaskStatusInProgress);
    EXPECT_EQ(n.IsInactive(), c.want == TaskStatusInactive);
  }
}

TEST(Status, Texts) {
  EXPECT_EQ(String(TaskStatusCompleted), "completed");
  EXPECT_EQ(String(TaskStatusInProgress), "in progress");
  EXPECT_EQ(String(TaskStatusInactive), "inactive");
}

// 3 matches no case of the switch in String, so control falls through to Fatal.
TEST(StatusDeathTest, InvalidValueIsFatal) {
  EXPECT_EXIT(String(static_cast<TaskStatus>(3)), ::testing::ExitedWithCode(2),
              "^invalid task status\n$");
}

TEST(TimeCompleted, IsTheCompletionInstant) {
  NodeRef n = NewNode(1, "t");
  EXPECT_EQ(n->TimeCompleted(), std::nullopt);
  n->Completed = 1614571200;
  ASSERT_TRUE(n->TimeCompleted().has_value());
  EXPECT_EQ(n->TimeCompleted()->time_since_epoch().count(), 1614571200);
}

// "2021-03-02" has a valid date name but X as parent; "2021-02-29" is a root, but 2021 is no leap
// year.
TEST(IsDateNode, NeedsADateNameAndNoParents) {
  Graph g("2021-03-01>T X>2021-03-02 2021-02-29");
  EXPECT_TRUE(g["2021-03-01"]->IsDateNode());
  EXPECT_FALSE(g["2021-03-02"]->IsDateNode());
  EXPECT_FALSE(g["2021-02-29"]->IsDateNode());
  EXPECT_FALSE(g["T"]->IsDateNode());
}

TEST(DaysFromCivil, KnownDays) {
  struct Case {
    CivilDate date;
    int64_t days;
  };
  // The pairs around 1970-01-01 and the 2000 leap day catch off-by-one errors; earlier dates count
  // negative, and year 0 is accepted.
  const Case cases[] = {
      {{1970, 1, 1}, 0},     {{1969, 12, 31}, -1},      {{2000, 2, 29}, 11016},
      {{2000, 3, 1}, 11017}, {{1900, 3, 1}, -25508},    {{1600, 3, 1}, -135080},
      {{0, 1, 1}, -719528},  {{9999, 12, 31}, 2932896},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysFromCivil(c.date), c.days)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

constexpr int64_t kMarch1 = 1614556800;  // 2021-03-01T00:00:00Z
constexpr int64_t kHour = 3600;

TEST(IsCompletedOnDate, WindowFromFourUTCWhateverTheLocalZone) {
  struct Case {
    int64_t completed;
    bool want;
  };
  // The window is half open: with offset 4 it runs from 04:00 UTC on the day up to, but excluding,
  // 04:00 on the next, so midnight itself is outside.
  const Case cases[] = {
      {kMarch1 + 4 * kHour, true},      {kMarch1 + 4 * kHour - 1, false},
      {kMarch1 + 28 * kHour - 1, true}, {kMarch1 + 28 * kHour, false},
      {kMarch1 + 12 * kHour, true},     {kMarch1, false},
  };
  // POSIX zone strings count hours west of UTC, so "XYZ-14" is 14 hours ahead and "ABC+11" 11
  // hours behind.
  for (const char* tz : {"UTC0", "XYZ-14", "ABC+11"}) {
    ScopedTimeZone zone(tz);
    for (const Case& c : cases) {
      NodeRef n = NewNode(1, "t");
      n->Completed = c.completed;
      EXPECT_EQ(n->IsCompletedOnDate("2021-03-01", 4), c.want)
          << "TZ=" << tz << " completed " << c.completed - kMarch1 << "s after midnight";
    }
  }
}

TEST(IsCompletedOnDate, OtherOffsetsAndDates) {
  struct Case {
    const char* date;
    int64_t offset;
    int64_t completed;
    bool want;
  };
  // A negative offset moves the window back: with -5 it opens at 19:00 UTC on 28 February and
  // closes 24 hours later, which excludes 19 hours after kMarch1.
  const Case cases[] = {
      {"2021-03-01", 0, kMarch1, true},
      {"2021-03-01", 0, kMarch1 - 1, false},
      {"2021-02-28", 0, kMarch1 - 1, true},
      {"2021-03-01", -5, kMarch1 - 5 * kHour, true},
      {"2021-03-01", -5, kMarch1 + 19 * kHour, false},
      {"1970-01-01", 0, 0, true},
      {"1969-12-31", 0, -1, true},
      {"0000-01-01", 0, -62167219200, true},
      {"9999-12-31", 0, 253402214400 + 86399, true},
      // No overflow at the ends of the integer range.
      {"9999-12-31", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(),
       false},
      {"0000-01-01", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min(),
       false},
  };
  for (const Case& c : cases) {
    NodeRef n = NewNode(1, "t");
    n->Completed = c.completed;
    EXPECT_EQ(n->IsCompletedOnDate(c.date, c.offset), c.want)
        << c.date << " offset " << c.offset << " completed " << c.completed;
  }
}

TEST(IsCompletedOnDate, FalseWhenNotCompleted) {
  NodeRef n = NewNode(1, "t");
  for (const char* date : {"2021-03-01", "1970-01-01", "0000-01-01"}) {
    for (int64_t offset : {-24, 0, 4}) EXPECT_FALSE(n->IsCompletedOnDate(date, offset));
  }
}

TEST(IsCompletedOnDateDeathTest, NotADateNameIsFatal) {
  NodeRef n = NewNode(1, "t");
  // Without a completion time the call would return false before parsing the date, and never reach
  // the fatal check.
  n->Completed = kMarch1;
  EXPECT_EXIT(n->IsCompletedOnDate("2021-02-29", 4), ::testing::ExitedWithCode(2),
              "^invalid date node name: 2021-02-29\n$");
}

}  // namespace
}  // namespace multitree
