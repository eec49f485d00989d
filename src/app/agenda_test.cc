#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_testing.h"

namespace app {
namespace {

using testing::AppTest;
using testing::ExecSql;
using testing::QueryInt;

// Ten years of past days, each with a task of its own left open, and one
// chore planned on every one of them: the chore comes once, under the
// latest day, and the whole agenda is one load of the graph.
TEST_F(AppTest, AgendaOfTenYearsOfPastDaysIsOneLoadAndShowsEachTaskOnce) {
  constexpr int kDays = 3650;
  ExecSql(DbFile(),
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3650)"
          " INSERT INTO nodes (node_id, node_name) SELECT 2 * i - 1,"
          " date('2027-01-04', '-' || (3651 - i) || ' days') FROM n"
          " UNION ALL SELECT 2 * i, 'task ' || i FROM n"
          " UNION ALL SELECT 10000, 'chore';"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3650)"
          " INSERT INTO links (origin_id, dest_id) SELECT 2 * i - 1, 2 * i FROM n"
          " UNION ALL SELECT 2 * i - 1, 10000 FROM n;");
  const int64_t loadedBefore = testing::StorageStats(*app_).nodesLoaded;
  auto agenda = app_->Agenda("2027-01-04", 7);
  ASSERT_TRUE(agenda) << agenda.error().Message();
  EXPECT_EQ(testing::StorageStats(*app_).nodesLoaded - loadedBefore, 2 * kDays + 1);

  ASSERT_EQ(agenda->size(), static_cast<size_t>(kDays));
  EXPECT_EQ(agenda->front().day->Name.view(), "2017-01-06");
  EXPECT_EQ(agenda->front().offset, -kDays);
  EXPECT_EQ(agenda->back().day->Name.view(), "2027-01-03");
  EXPECT_EQ(agenda->back().offset, -1);
  std::vector<std::string> latest;
  for (const Node* t : agenda->back().tasks) latest.emplace_back(t->Name.view());
  EXPECT_EQ(latest, (std::vector<std::string>{"chore", "task 3650"}));
  for (size_t i = 0; i + 1 < agenda->size(); ++i) ASSERT_EQ((*agenda)[i].tasks.size(), 1u) << i;

  // Planned for tomorrow too, the chore leaves the past.
  ExecSql(DbFile(),
          "INSERT INTO nodes (node_id, node_name) VALUES (10001, '2027-01-05');"
          "INSERT INTO links (origin_id, dest_id) VALUES (10001, 10000);");
  agenda = app_->Agenda("2027-01-04", 7);
  ASSERT_TRUE(agenda) << agenda.error().Message();
  ASSERT_EQ(agenda->size(), static_cast<size_t>(kDays + 1));
  EXPECT_EQ((*agenda)[kDays - 1].tasks.size(), 1u);
  EXPECT_EQ(agenda->back().day->Name.view(), "2027-01-05");
  EXPECT_EQ(agenda->back().offset, 1);
}

// Carrying every past day is one pass: one load of the graphs, and
// statements in proportion to the tasks moved and the days they leave,
// never a load per task.
TEST_F(AppTest, CarryOfEveryPastDayIsOneLoadAndLinearInTheTasksMoved) {
  // 1,000 days, each with two open tasks and one done.
  constexpr int kDays = 1000;
  ExecSql(DbFile(),
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
          " INSERT INTO nodes (node_id, node_name, node_completed) SELECT 4 * i,"
          " date('2027-01-04', '-' || i || ' days'), NULL FROM n"
          " UNION ALL SELECT 4 * i + 1, 'open ' || i, NULL FROM n"
          " UNION ALL SELECT 4 * i + 2, 'also open ' || i, NULL FROM n"
          " UNION ALL SELECT 4 * i + 3, 'done ' || i, 1799000000 FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
          " INSERT INTO links (origin_id, dest_id) SELECT 4 * i, 4 * i + 1 FROM n"
          " UNION ALL SELECT 4 * i, 4 * i + 2 FROM n UNION ALL SELECT 4 * i, 4 * i + 3 FROM n;");
  const int64_t loaded = testing::StorageStats(*app_).nodesLoaded;
  const int64_t statements = testing::StorageStats(*app_).statementsRun;
  auto carried = app_->Carry("2027-01-04", std::string("2027-01-04"), {});
  ASSERT_TRUE(carried) << carried.error().Message();
  ASSERT_EQ(carried->tasks.size(), 2u * kDays);
  for (const auto& c : carried->tasks) ASSERT_EQ(c.refusal, "") << c.task->ID;
  EXPECT_EQ(carried->tasks.front().task->Name.view(), "also open 1000");
  EXPECT_EQ(carried->tasks.front().from->Name.view(), "2024-04-09");

  EXPECT_EQ(testing::StorageStats(*app_).nodesLoaded - loaded, 4 * kDays);
  EXPECT_LT(testing::StorageStats(*app_).statementsRun - statements, 5 * 3 * kDays);
  // Every day left holds its done task alone, and is done with it.
  EXPECT_EQ(QueryInt(DbFile(),
                     "SELECT count(*) FROM links WHERE origin_id ="
                     " (SELECT node_id FROM nodes WHERE node_name = '2027-01-04')"),
            2 * kDays);
  EXPECT_EQ(QueryInt(DbFile(),
                     "SELECT count(*) FROM nodes WHERE node_id % 4 = 0"
                     " AND node_completed = 1799000000"),
            kDays);
}

}  // namespace
}  // namespace app
