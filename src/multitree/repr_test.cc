#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "multitree/draw_context.h"
#include "multitree/node.h"
#include "multitree/testutil.h"

namespace multitree {
namespace {

using testing::Graph;

class ReprTest : public ::testing::Test {};

// Output to a file, and output to a colour terminal; today is a fixed day.
const DrawContext kPlain{.today = "2024-03-09"};
const DrawContext kColour{.today = "2024-03-09", .color = true};

// Seconds since the epoch of a UTC date and time of day.
int64_t UTC(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  const sys_days date{year{y} / month{m} / day{d}};
  return (date + hours{hh} + minutes{mm} + seconds{ss}).time_since_epoch().count();
}

// Gives the nodes of g, found by label, the names that a label cannot hold.
void Rename(const Graph& g, std::initializer_list<std::pair<const char*, const char*>> names) {
  for (const auto& [label, name] : names) g[label]->Name = name;
}

const std::string kCyan = "\x1b[36m";
const std::string kYellow = "\x1b[33m";
const std::string kBold = "\x1b[1m";
const std::string kReset = "\x1b[0m";

std::string Paint(const std::string& start, const std::string& text) {
  return start + text + kReset;
}

TEST_F(ReprTest, StringShowsBoxNameAndLabel) {
  Graph g("1>2>3 1>4");
  g["3"]->Completed = 100;
  g["4"]->Alias = "home";
  Rename(g, {{"1", "Root"}, {"2", "Middle"}, {"3", "Done"}, {"4", "Aliased"}});

  EXPECT_EQ(g["1"]->String(kPlain), "[~] Root (1)");    // completed grandchild
  EXPECT_EQ(g["2"]->String(kPlain), "[~] Middle (2)");  // completed child
  EXPECT_EQ(g["3"]->String(kPlain), "[x] Done (3)");
  EXPECT_EQ(g["4"]->String(kPlain), "[ ] Aliased (4:home)");
  g["4"]->Alias.clear();
  EXPECT_EQ(g["4"]->String(kPlain), "[ ] Aliased (4)");
}

TEST_F(ReprTest, StringColoursRootNameBoldAndLabelsCyan) {
  Graph g("1>2");
  Rename(g, {{"1", "Root"}, {"2", "Child"}});
  g["2"]->Completed = 5;

  EXPECT_EQ(g["1"]->String(kColour),
            Paint(kCyan, "[~]") + " " + Paint(kBold, "Root") + " " + Paint(kCyan, "(1)"));
  EXPECT_EQ(g["2"]->String(kColour), Paint(kCyan, "[x]") + " Child " + Paint(kCyan, "(2)"));
}

TEST_F(ReprTest, LabelsUnderTodaysDateNodeAreYellow) {
  // T hangs under the date node D; S under T and also under the unrelated
  // root P; Q only under P; O is another date node with R under it; E is a
  // root with an empty name, which is never today.
  Graph g("D>T>S P>S P>Q O>R E");
  Rename(g, {{"D", "2024-03-09"}, {"O", "2001-01-01"}, {"E", ""}});

  struct Case {
    std::string today;
    std::string yellow;  // the labels of the nodes drawn yellow
  };
  for (const Case& c : std::vector<Case>{
           {"2024-03-09", "DTS"},
           {"2001-01-01", "OR"},
           {"1999-12-31", ""},
           {"", ""},
       }) {
    const DrawContext ctx{.today = c.today, .color = true};
    auto line = [&](const char* label, int id) {
      const std::string color = c.yellow.find(label) != std::string::npos ? kYellow : kCyan;
      const Node& n = *g[label];
      return Paint(color, "[ ]") + " " + (n.HasParents() ? n.Name : Paint(kBold, n.Name)) + " " +
             Paint(color, "(" + std::to_string(id) + ")");
    };
    int id = 0;
    std::vector<NodeRef> all;
    for (const char* label : {"D", "T", "S", "P", "Q", "O", "R", "E"}) {
      EXPECT_EQ(g[label]->String(ctx), line(label, ++id)) << label << " today " << c.today;
      all.emplace_back(g[label]);
    }
    // The lines of many nodes at once, sharing their walks, are the same.
    std::vector<std::string> each;
    for (const NodeRef& n : all) each.push_back(n->String(ctx));
    EXPECT_EQ(Strings(ctx, all), each) << "today " << c.today;
    // The tree drawing colours the same way as the single lines.
    EXPECT_EQ(g["P"]->StringTree(ctx),
              line("P", 4) + "\n" + " ├··" + line("S", 3) + "\n" + " └──" + line("Q", 5) + "\n")
        << "today " << c.today;
  }
}

// The lines of many nodes at once, which share their walks up and down,
// are each node's String: boxes and colours alike.
TEST_F(ReprTest, StringsAreEachNodesString) {
  Graph g("A>B>C A>D E>C E>F");
  Rename(g, {{"A", "2024-03-09"}});
  g["C"]->Completed = 5;
  g["F"]->Completed = 6;
  std::vector<NodeRef> all;
  for (const char* label : {"C", "B", "A", "D", "E", "F"}) all.emplace_back(g[label]);
  for (const DrawContext& ctx : {kPlain, kColour}) {
    std::vector<std::string> each;
    for (const NodeRef& n : all) each.push_back(n->String(ctx));
    EXPECT_EQ(Strings(ctx, all), each);
  }
}

// find's lines: each node's own line, then the tasks it stands under by
// name and the days it is planned for by date, each coloured as its own
// line, names escaped as the line's.
TEST_F(ReprTest, StringsWithParentsAddWhereEachNodeSits) {
  Graph g("1>3 2>3 4>3 5>3 3>6 7");
  Rename(g, {{"1", "Plan"},
             {"2", "Area\x1b"},
             {"3", "Pack"},
             {"4", "2024-03-09"},
             {"5", "2024-03-01"},
             {"6", "Socks"},
             {"7", "Alone"}});
  g["2"]->Alias = "home";
  std::vector<NodeRef> nodes;
  for (const char* label : {"3", "6", "7", "4"}) nodes.emplace_back(g[label]);

  EXPECT_EQ(StringsWithParents(kPlain, nodes),
            (std::vector<std::string>{
                "[ ] Pack (3) in Area\x1b (2:home), Plan (1) on 2024-03-01, 2024-03-09",
                "[ ] Socks (6) in Pack (3)", "[ ] Alone (7)", "[ ] 2024-03-09 (4)"}));

  const DrawContext colourEscaped{.today = "2024-03-09", .color = true, .escape = true};
  const std::vector<std::string> own = Strings(colourEscaped, nodes);
  EXPECT_EQ(
      StringsWithParents(colourEscaped, nodes),
      (std::vector<std::string>{own[0] + " in Area\\x1b " + Paint(kCyan, "(2:home)") + ", Plan " +
                                    Paint(kCyan, "(1)") + " on " + Paint(kCyan, "2024-03-01") +
                                    ", " + Paint(kYellow, "2024-03-09"),
                                own[1] + " in Pack " + Paint(kYellow, "(3)"), own[2], own[3]}));
}

TEST_F(ReprTest, StatusesAreEachNodesStatus) {
  Graph g("1>2>3 1>4 5");
  g["3"]->Completed = 7;
  g["5"]->Completed = 8;
  std::vector<NodeRef> all;
  std::vector<TaskStatus> each;
  for (const char* label : {"1", "2", "3", "4", "5"}) {
    all.emplace_back(g[label]);
    each.push_back(g[label]->Status());
  }
  EXPECT_EQ(Statuses(all), each);
}

// A hit deep in a chain of hits: the walks up to the roots (for colour) and
// down to what is completed (for the box) are shared, not walked per line.
TEST_F(ReprTest, StringsWithParentsWalkInProportionToTheGraph) {
  constexpr int kDepth = 2000;
  std::string chain = "1";
  for (int i = 2; i <= kDepth; ++i) chain += ">" + std::to_string(i);
  Graph g(chain);
  g[std::to_string(kDepth)]->Completed = 1;
  std::vector<NodeRef> all;
  for (int i = 1; i <= kDepth; ++i) all.emplace_back(g[std::to_string(i)]);
  const int64_t before = WalkSteps();
  EXPECT_EQ(StringsWithParents(kColour, all).size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(Statuses(all).size(), static_cast<size_t>(kDepth));
  EXPECT_LE(WalkSteps() - before, 10 * kDepth);
}

TEST_F(ReprTest, StringTreeDrawsSample) {
  Graph g("3>4 3>5 3>6 5>7 5>8 9>8");
  Rename(g, {{"3", "Plan trip"},
             {"4", "Book flights"},
             {"5", "Pack"},
             {"6", "Visa"},
             {"7", "Clothes"},
             {"8", "Charger"}});
  g["4"]->Completed = 1000;
  g["6"]->Alias = "visa";

  EXPECT_EQ(g["3"]->StringTree(kPlain),
            "[~] Plan trip (3)\n"
            " ├──[x] Book flights (4)\n"
            " ├──[ ] Pack (5)\n"
            " │   ├──[ ] Clothes (7)\n"
            " │   └··[ ] Charger (8)\n"
            " └──[ ] Visa (6:visa)\n");
}

TEST_F(ReprTest, StringTreeKeepsEachLevelsGuide) {
  // A non-last child at depth 1 and a last one at depth 2 both continue
  // below: the guides of every level above stay in their columns.
  Graph g("1>2>3>4 3>5 2>6 1>7");
  EXPECT_EQ(g["1"]->StringTree(kPlain),
            "[ ] 1 (1)\n"
            " ├──[ ] 2 (2)\n"
            " │   ├──[ ] 3 (3)\n"
            " │   │   ├──[ ] 4 (4)\n"
            " │   │   └──[ ] 5 (5)\n"
            " │   └──[ ] 6 (6)\n"
            " └──[ ] 7 (7)\n");
}

TEST_F(ReprTest, StringTreeOfLeafIsItsLine) {
  Graph g("1");
  EXPECT_EQ(g["1"]->StringTree(kPlain), "[ ] 1 (1)\n");
}

TEST_F(ReprTest, StartingNodeWithTwoParentsHasNoMark) {
  Graph g("1>3 2>3 3>4");
  EXPECT_EQ(g["3"]->StringTree(kPlain), "[ ] 3 (3)\n └──[ ] 4 (4)\n");
}

TEST_F(ReprTest, StringTreeColoursPiecesButNotPrefix) {
  Graph g("1>2");
  g["2"]->Completed = 7;
  EXPECT_EQ(g["1"]->StringTree(kColour),
            Paint(kCyan, "[~]") + " " + Paint(kBold, "1") + " " + Paint(kCyan, "(1)") + "\n" +
                " └──" + Paint(kCyan, "[x]") + " 2 " + Paint(kCyan, "(2)") + "\n");
}

TEST_F(ReprTest, DateNodeTreeMarksCompletionsOfOtherDays) {
  testing::ScopedTimeZone utc("UTC0");
  Graph g("2021-03-01>A 2021-03-01>B 2021-03-01>C>D 2021-03-01>E");
  g["A"]->Completed = UTC(2021, 3, 1, 4, 0, 0);    // first second of the day window
  g["B"]->Completed = UTC(2021, 3, 1, 3, 59, 59);  // the previous day's window
  g["C"]->Name = "[x] todo";                       // not completed: name untouched
  g["D"]->Completed = UTC(2021, 3, 2, 4, 0, 0);    // the next day's window
  g["E"]->Completed = UTC(2021, 3, 2, 3, 59, 59);  // last second of the day window

  EXPECT_EQ(g["2021-03-01"]->StringTree(kPlain),
            "[~] 2021-03-01 (1)\n"
            " ├──[x] A (2)\n"
            " ├──[*] B (3)\n"
            " ├──[~] [x] todo (4)\n"
            " │   └──[*] D (5)\n"
            " └──[x] E (6)\n");

  // The same nodes drawn from a node that is not a date node: no day mark.
  EXPECT_EQ(g["C"]->StringTree(kPlain), "[~] [x] todo (4)\n └──[x] D (5)\n");
}

// The day of a date node runs from 04:00 on the local clock of its date to
// 04:00 of the next date: 24 hours, or 23 and 25 around a change of the
// clock. Zones as POSIX rules, which need no zone files.
TEST_F(ReprTest, DayMarkFollowsTheLocalClock) {
  constexpr const char* kTokyo = "JST-9";
  constexpr const char* kLosAngeles = "PST8PDT,M3.2.0,M11.1.0";
  constexpr const char* kAuckland = "NZST-12NZDT,M9.5.0,M4.1.0/3";
  struct Case {
    const char* zone;
    const char* day;
    int64_t completed;
    const char* box;
  };
  const Case cases[] = {
      // Tokyo (UTC+9): checked at 10:00 local, which is 01:00 UTC.
      {kTokyo, "2027-01-15", UTC(2027, 1, 15, 1, 0, 0), "[x]"},
      {kTokyo, "2027-01-15", UTC(2027, 1, 14, 19, 0, 0), "[x]"},    // 04:00 local
      {kTokyo, "2027-01-15", UTC(2027, 1, 14, 18, 59, 59), "[*]"},  // 03:59:59 local
      {kTokyo, "2027-01-15", UTC(2027, 1, 15, 18, 59, 59), "[x]"},  // 03:59:59 the next day
      {kTokyo, "2027-01-15", UTC(2027, 1, 15, 19, 0, 0), "[*]"},
      // Los Angeles in winter (UTC-8): 21:00 local is 05:00 UTC the next day.
      {kLosAngeles, "2027-01-15", UTC(2027, 1, 16, 5, 0, 0), "[x]"},
      {kLosAngeles, "2027-01-15", UTC(2027, 1, 15, 12, 0, 0), "[x]"},
      {kLosAngeles, "2027-01-15", UTC(2027, 1, 15, 11, 59, 59), "[*]"},
      {kLosAngeles, "2027-01-15", UTC(2027, 1, 16, 11, 59, 59), "[x]"},
      {kLosAngeles, "2027-01-15", UTC(2027, 1, 16, 12, 0, 0), "[*]"},
      // The day before the spring change (02:00 on 2027-03-14) has 23
      // hours: from 04:00 PST (12:00 UTC) to 04:00 PDT (11:00 UTC).
      {kLosAngeles, "2027-03-13", UTC(2027, 3, 13, 12, 0, 0), "[x]"},
      {kLosAngeles, "2027-03-13", UTC(2027, 3, 14, 10, 59, 59), "[x]"},
      {kLosAngeles, "2027-03-13", UTC(2027, 3, 14, 11, 0, 0), "[*]"},
      // The day of the change itself begins after it, at 04:00 PDT.
      {kLosAngeles, "2027-03-14", UTC(2027, 3, 14, 10, 59, 59), "[*]"},
      {kLosAngeles, "2027-03-14", UTC(2027, 3, 14, 11, 0, 0), "[x]"},
      {kLosAngeles, "2027-03-14", UTC(2027, 3, 15, 10, 59, 59), "[x]"},
      {kLosAngeles, "2027-03-14", UTC(2027, 3, 15, 11, 0, 0), "[*]"},
      // The autumn change: 2027-11-06 has 25 hours (04:00 PDT to 04:00 PST).
      {kLosAngeles, "2027-11-06", UTC(2027, 11, 7, 11, 59, 59), "[x]"},
      {kLosAngeles, "2027-11-06", UTC(2027, 11, 7, 12, 0, 0), "[*]"},
      // Auckland in summer (UTC+13): the day begins at 15:00 UTC the day before.
      {kAuckland, "2027-01-15", UTC(2027, 1, 14, 15, 0, 0), "[x]"},
      {kAuckland, "2027-01-15", UTC(2027, 1, 14, 14, 59, 59), "[*]"},
      {kAuckland, "2027-01-15", UTC(2027, 1, 15, 14, 59, 59), "[x]"},
      {kAuckland, "2027-01-15", UTC(2027, 1, 15, 15, 0, 0), "[*]"},
      // In UTC nothing changes: 04:00 UTC to 04:00 UTC.
      {"UTC0", "2027-01-15", UTC(2027, 1, 15, 4, 0, 0), "[x]"},
      {"UTC0", "2027-01-15", UTC(2027, 1, 15, 3, 59, 59), "[*]"},
      {"UTC0", "2027-01-15", UTC(2027, 1, 16, 3, 59, 59), "[x]"},
      {"UTC0", "2027-01-15", UTC(2027, 1, 16, 4, 0, 0), "[*]"},
  };
  for (const Case& c : cases) {
    testing::ScopedTimeZone zone(c.zone);
    Graph g(std::string(c.day) + ">A");
    g["A"]->Completed = c.completed;
    g[c.day]->Completed = c.completed;  // the day is done when its one task is
    EXPECT_EQ(g[c.day]->StringTree(kPlain),
              std::string(c.box) + " " + c.day + " (1)\n └──" + c.box + " A (2)\n")
        << c.zone << " " << c.day << " completed at " << c.completed;
  }
}

TEST_F(ReprTest, DateNodeItselfCarriesTheDayMark) {
  Graph g("2021-03-01>A");
  g["2021-03-01"]->Completed = UTC(2021, 3, 5, 12, 0, 0);
  g["A"]->Completed = UTC(2021, 3, 1, 12, 0, 0);
  EXPECT_EQ(g["2021-03-01"]->StringTree(kPlain), "[*] 2021-03-01 (1)\n └──[x] A (2)\n");
}

TEST_F(ReprTest, TreeLinesEndWithEachNodesOwnLine) {
  Graph g("R>A>B A>C>D X>C D>E");
  g["X"]->Name = kColour.today;
  g["E"]->Completed = 9;
  g["B"]->Alias = "b";
  const std::string tree = g["R"]->StringTree(kColour);
  size_t pos = 0;
  for (const char* label : {"R", "A", "B", "C", "D", "E"}) {
    const std::string own = g[label]->String(kColour) + "\n";
    const size_t at = tree.find(own, pos);
    ASSERT_NE(at, std::string::npos) << label << " in\n" << tree;
    pos = at + own.size();
  }
  EXPECT_EQ(pos, tree.size());
}

// Runs fn on a thread with a small stack.
void RunWithSmallStack(size_t stack_bytes, void (*fn)(void*), void* arg) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  struct Call {
    void (*fn)(void*);
    void* arg;
  } call{fn, arg};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* c = static_cast<Call*>(p);
                  c->fn(c->arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(ReprTest, DeepChainDrawsWithoutDeepRecursion) {
  // The drawing itself grows with the square of the depth, so the chain is
  // kept at a depth whose drawing fits in memory; the small stack is what a
  // per-level recursion would overflow long before.
  constexpr int kDepth = 5000;
  NodeRef top = NewNode(1, "n1");
  Node* last = top.get();
  for (int i = 2; i <= kDepth; ++i) {
    Node* n = last->NewInArena(i, "n" + std::to_string(i));
    appendLink(last, n);
    last = n;
  }
  last->Completed = 1;

  struct Job {
    Node* top;
    std::string out;
  } job{top.get(), {}};
  RunWithSmallStack(
      256 * 1024,
      [](void* p) { static_cast<Job*>(p)->out = static_cast<Job*>(p)->top->StringTree(kPlain); },
      &job);

  size_t lines = 0;
  for (char c : job.out) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(kDepth));
  EXPECT_TRUE(job.out.starts_with("[~] n1 (1)\n └──[~] n2 (2)\n     └──[~] n3 (3)\n"));
  const std::string last_line = std::string(4 * (kDepth - 2), ' ') + " └──[x] n5000 (5000)\n";
  EXPECT_TRUE(job.out.ends_with(last_line));
}

struct NeighborsCase {
  std::string name;
  std::string graph;
  std::string node;
  std::string drawing;
};

class NeighborsTest : public ReprTest, public ::testing::WithParamInterface<NeighborsCase> {};

TEST_P(NeighborsTest, Draws) {
  const NeighborsCase& c = GetParam();
  Graph g(c.graph);
  EXPECT_EQ(g[c.node]->StringNeighbors(kPlain), c.drawing);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NeighborsTest,
    ::testing::Values(NeighborsCase{"TwoParentsThreeChildren", "1>5 23>5 5>7 5>8 5>9", "5",
                                    " (1) ───┐\n"
                                    "(23) ───┴─── (5) ───┬─── (7)\n"
                                    "                    ├─── (8)\n"
                                    "                    └─── (9)\n"},
                      NeighborsCase{"OneParentOneChild", "1>5>7", "5", "(1) ──── (5) ──── (7)\n"},
                      NeighborsCase{"NoParentsTwoChildren", "5>7 5>8", "5",
                                    "(5) ───┬─── (7)\n"
                                    "       └─── (8)\n"},
                      NeighborsCase{"ThreeParentsNoChildren", "9>40 100>40 12>40", "40",
                                    "  (9) ───┐\n"
                                    "(100) ───┤\n"
                                    " (12) ───┴─── (40)\n"},
                      NeighborsCase{"Alone", "5", "5", "(5)\n"},
                      NeighborsCase{"OneWideParentTwoChildren", "1234>5 5>6 5>77", "5",
                                    "(1234) ──── (5) ───┬─── (6)\n"
                                    "                   └─── (77)\n"},
                      // Names and aliases never appear.
                      NeighborsCase{"IdentifiersOnly", "A>B>C", "B", "(1) ──── (2) ──── (3)\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReprTest, NeighborsColourOnlyTheNodeLabel) {
  Graph g("1>5 23>5 5>7 5>8");
  g["5"]->Alias = "five";
  EXPECT_EQ(g["5"]->StringNeighbors(kColour), " (1) ───┐\n(23) ───┴─── " + Paint(kCyan, "(5)") +
                                                  " ───┬─── (7)\n"
                                                  "                    └─── (8)\n");
  Graph alone("5");
  EXPECT_EQ(alone["5"]->StringNeighbors(kColour), Paint(kCyan, "(5)") + "\n");
}

}  // namespace
}  // namespace multitree
