// Tests of find, move and the day words at the application layer.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_testing.h"
#include "base/clock.h"

namespace app {
namespace {

using testing::AppTest;
using testing::FailsWith;
using testing::PassesUp;

constexpr const char* kDay1 = "2026-03-14";
constexpr const char* kDay2 = "2026-03-15";

std::string sel(const std::string& text) { return text; }

// ---- find ----

class FindTest : public AppTest {
 protected:
  // The identifiers FindNodes gives for the text, in its order.
  std::vector<int64_t> Found(const std::string& text) {
    auto found = app_->FindNodes(text);
    EXPECT_TRUE(found) << found.error().Message();
    std::vector<int64_t> ids;
    if (found) {
      for (const NodeRef& n : *found) ids.push_back(n->ID);
    }
    return ids;
  }
};

TEST_F(FindTest, MatchesNamesAndAliasesAcrossCaseAndScripts) {
  const int64_t milk = Root("Buy milk");
  const int64_t milk2 = Root("BUY MILK again");
  const int64_t athens = Root("Αθήνα trip");
  const int64_t road = Root("ΟΔΟΣ");
  const int64_t cafe = Root("Café crème");
  const int64_t cafeNfd = Root("Cafe\u0301 noir");  // é as e and a combining accent
  const int64_t street = Root("Straße");
  const int64_t bank = Root("Call the bank");
  ASSERT_TRUE(app_->SetAlias(bank, "MilkMan"));
  const int64_t sameA = Root("same name");
  const int64_t sameB = Root("same name");
  const int64_t day = Child("plan", sel(kDay1)) - 1;  // the date node made with it

  struct Case {
    std::string text;
    std::vector<int64_t> want;  // by name, then by identifier
  };
  const Case cases[] = {
      {"milk", {milk2, milk, bank}},  // names in both cases, and an alias
      {"MILKMAN", {bank}},            // an alias alone
      {"ΑΘΉΝΑ", {athens}},            // Greek, accented capital
      {"οδος", {road}},               // Greek final sigma folds like sigma
      {"CAFÉ", {cafeNfd, cafe}},      // accented Latin, composed or not
      {"cafe", {cafeNfd, cafe}},      // accents ignored
      {"creme", {cafe}},
      {"strasse", {street}},     // full folding: ß is ss
      {"same", {sameA, sameB}},  // equal names by identifier
      {"2026-03", {day}},        // date nodes are nodes too
      {"buy milk a", {milk2}},   // the words as one text
      {"nothing like it", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.text), c.want) << c.text;
}

TEST_F(FindTest, OpenLeavesOutCompletedNodes) {
  const int64_t done = Root("report done");
  const int64_t project = Root("report project");
  Child("write", project);
  const int64_t part = Child("report part", project);
  ASSERT_TRUE(app_->CheckNode(done));
  ASSERT_TRUE(app_->CheckNode(part));  // the project is in progress, not done
  auto found = app_->FindNodes("report", true);
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front()->ID, project);
  EXPECT_EQ(Found("report").size(), 3u);
}

TEST_F(FindTest, AWordThatFoldsToNothingFails) {
  Root("anything");
  for (const std::string word : {"", "\u0301"}) {
    EXPECT_FALSE(Searchable(word)) << word;
    EXPECT_TRUE(FailsWith(app_->FindNodes(word), "empty word", ErrForbidden));
  }
  EXPECT_TRUE(Searchable(" "));
}

TEST_F(FindTest, GivesEachMatchWithItsGraph) {
  const int64_t project = Root("Project");
  const int64_t task = Child("write report", project);
  auto found = app_->FindNodes("REPORT");
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  const Node& n = *found->front();
  EXPECT_EQ(n.ID, task);
  ASSERT_EQ(n.Parents().size(), 1u);
  EXPECT_EQ(n.Parents().front()->ID, project);
}

// ---- day words ----

TEST_F(AppTest, DayWordsStandForTheirDatesUnlessAnAliasClaimsThem) {
  const int64_t aliased = Root("Someday");
  ASSERT_TRUE(app_->SetAlias(aliased, "tomorrow"));
  // An alias claims its own text only: "FRIDAY" is still a day word.
  ASSERT_TRUE(app_->SetAlias(Root("Payday"), "friday"));
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"today", base::LocalDateName(0)},
      {"yesterday", base::LocalDateName(-1)},
      {"tomorrow", "tomorrow"},           // the alias keeps its meaning
      {"Today", base::LocalDateName(0)},  // case does not matter
      {"TOMORROW", base::LocalDateName(1)},
      {"friday", "friday"},
      {"+2w", base::LocalDateName(14)},
      {"+3650d", base::LocalDateName(3650)},
      {"+3", "+3"},  // a bare +N is an identifier
      {"7", "7"},
  };
  for (const Case& c : cases) {
    auto got = app_->DaySelector(c.text);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(std::get<std::string>(*got), c.want) << c.text;
  }
  EXPECT_EQ(std::get<int64_t>(*app_->DaySelector(int64_t{5})), 5);

  // Under the alias, not under a day.
  auto child = app_->AddChild("call the bank", sel("tomorrow"));
  ASSERT_TRUE(child) << child.error().Message();
  EXPECT_EQ((*child)->Parents().front()->ID, aliased);
  // A day word that no alias claims creates its date node as the date would.
  auto planned = app_->AddChild("pay rent", sel("yesterday"));
  ASSERT_TRUE(planned) << planned.error().Message();
  EXPECT_EQ((*planned)->Parents().front()->Name, base::LocalDateName(-1));
  auto shown = app_->GetGraph(sel("yesterday"));
  ASSERT_TRUE(shown && *shown);
  EXPECT_EQ((*shown)->Children().size(), 1u);
}

// ---- move ----

class MoveTest : public AppTest {
 protected:
  // The parents of the node, by identifier; the node must exist.
  std::vector<int64_t> Parents(int64_t id) {
    auto g = app_->GetGraph(id);
    EXPECT_TRUE(g && *g);
    std::vector<int64_t> ids;
    if (g && *g) {
      for (const Node* p : (*g)->Parents()) ids.push_back(p->ID);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  int64_t DayID(const std::string& date) {
    auto g = app_->GetGraph(date);
    EXPECT_TRUE(g && *g);
    return g && *g ? (*g)->ID : -1;
  }
  // Every row of both tables, as text.
  std::string Dump() {
    std::string out;
    auto read = app_->ReadAll(
        [&](const Node& n) {
          out += std::to_string(n.ID) + "|" + n.Name + "|" + n.Alias + "|" +
                 (n.Completed ? std::to_string(*n.Completed) : "-") + "\n";
        },
        [&](int64_t, int64_t o, int64_t d) {
          out += std::to_string(o) + "->" + std::to_string(d) + "\n";
        });
    EXPECT_TRUE(read);
    return out;
  }
};

TEST_F(MoveTest, BetweenDaysKeepsTheProjectAndDropsAnEmptiedDay) {
  const int64_t project = Root("Project");
  const int64_t task = Child("task", project);
  const int64_t other = Child("other", sel(kDay1));
  const int64_t day1 = DayID(kDay1);
  ASSERT_TRUE(app_->LinkNodes(sel(kDay1), task));
  ASSERT_TRUE(app_->LinkNodes(sel(kDay2), other));  // other is on both days
  const int64_t day2 = DayID(kDay2);

  // To a day that has no date node yet, through a day word.
  ASSERT_TRUE(app_->MoveNode(sel("tomorrow"), task));
  const int64_t tomorrow = DayID(base::LocalDateName(1));
  EXPECT_EQ(Parents(task), (std::vector<int64_t>{project, tomorrow}));
  EXPECT_EQ(Parents(other), (std::vector<int64_t>{day1, day2}));  // day 1 keeps other

  // other leaves both of its days; day 2 and day 1 are then empty and go.
  ASSERT_TRUE(app_->MoveNode(sel("tomorrow"), other));
  EXPECT_EQ(Parents(other), (std::vector<int64_t>{tomorrow}));
  EXPECT_EQ(testing::QueryInt(DbFile(), "SELECT count(*) FROM nodes WHERE node_name IN ('" +
                                            std::string(kDay1) + "', '" + kDay2 + "')"),
            0);
}

TEST_F(MoveTest, BetweenParentsKeepsTheDayAndCarriesCompletion) {
  const int64_t a = Root("A");
  const int64_t b = Root("B");
  const int64_t task = Child("task", a);
  const int64_t done = Child("done", a);
  ASSERT_TRUE(app_->CheckNode(done));
  ASSERT_TRUE(app_->LinkNodes(sel(kDay1), task));
  const int64_t day = DayID(kDay1);

  ASSERT_TRUE(app_->MoveNode(b, task));
  EXPECT_EQ(Parents(task), (std::vector<int64_t>{b, day}));
  // A's one open child left: A is completed, as after unlink.
  auto graphA = app_->GetGraph(a);
  ASSERT_TRUE(graphA && *graphA);
  EXPECT_TRUE((*graphA)->IsCompleted());
}

TEST_F(MoveTest, UpToTheGrandparentIsLegalOnceTheOldLinkIsGone) {
  const int64_t project = Root("Project");
  const int64_t area = Child("Area", project);
  const int64_t task = Child("task", area);
  // A link alone would make a diamond.
  EXPECT_TRUE(PassesUp(app_->LinkNodes(project, task), "diamonds are not allowed"));
  ASSERT_TRUE(app_->MoveNode(project, task));
  EXPECT_EQ(Parents(task), (std::vector<int64_t>{project}));
  EXPECT_EQ(Parents(area), (std::vector<int64_t>{project}));
}

TEST_F(MoveTest, ARefusedMoveLeavesEverythingAsItWas) {
  const int64_t project = Root("Project");
  const int64_t area = Child("Area", project);
  const int64_t task = Child("task", area);
  const int64_t lone = Child("lone", sel(kDay1));
  const int64_t day = DayID(kDay1);
  ASSERT_TRUE(app_->LinkNodes(sel(kDay2), project));
  ASSERT_TRUE(app_->LinkNodes(sel("2026-03-16"), area));  // the day's only task
  ASSERT_TRUE(app_->CheckNode(task));
  const std::string before = Dump();

  struct Case {
    std::string origin, target, why;
  };
  const Case cases[] = {
      {std::to_string(task), std::to_string(area), "cycles are not allowed"},
      // Area leaves its day, which goes with it, before the link is refused:
      // the refusal names the node that reaches it already.
      {kDay2, std::to_string(area),
       "Project (" + std::to_string(project) + ") already reaches it from " + kDay2 + " (" +
           std::to_string(DayID(kDay2)) + ")"},
      // A day under a day: carry is the way.
      {kDay2, kDay1,
       std::string(kDay1) +
           " is a day, which cannot move; to move its open tasks, use arbo carry -t " + kDay2 +
           " " + kDay1},
      {std::to_string(project), std::to_string(day), "cannot unroot date node"},
      {std::to_string(project), "999", "link target does not exist"},
      {std::to_string(project), "nobody", "link target does not exist"},
      {"nobody", std::to_string(task), "link origin does not exist"},
      {"999", std::to_string(task), "link origin does not exist"},
      {std::to_string(lone), std::to_string(lone), "cycles are not allowed"},
      {std::to_string(area), "", "invalid selector"},
  };
  for (const Case& c : cases) {
    auto moved = app_->MoveNode(sel(c.origin), sel(c.target));
    ASSERT_FALSE(moved) << c.origin << " " << c.target;
    EXPECT_EQ(moved.error().Message(), c.why) << c.origin << " " << c.target;
    EXPECT_EQ(Dump(), before) << c.origin << " " << c.target;
  }
}

TEST_F(MoveTest, UnderItsOwnParentTakesItFromTheOthersOfThatKind) {
  const int64_t a = Root("A");
  const int64_t b = Root("B");
  const int64_t task = Child("task", a);
  ASSERT_TRUE(app_->LinkNodes(b, task));
  ASSERT_TRUE(app_->MoveNode(a, task));
  EXPECT_EQ(Parents(task), (std::vector<int64_t>{a}));
  ASSERT_TRUE(app_->MoveNode(a, task));  // nothing left to do
  EXPECT_EQ(Parents(task), (std::vector<int64_t>{a}));
}

}  // namespace
}  // namespace app
