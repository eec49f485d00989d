#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_testing.h"

namespace db {
namespace {

using testing::DbTest;
using testing::ErrorOf;

// ReadAll judges every node row before it visits the first: a row that
// cannot become a node, wherever it stands, fails the read with nothing
// visited, so that a caller writing as it visits (export -j) never leaves a
// document cut off. Both ways of reading: the tables with links, and the
// nodes alone (held in memory for the graph loads that follow).
class ReadAllTest : public DbTest {
 protected:
  // The visits of one ReadAll, as text, and its outcome.
  std::string Read(bool links) {
    std::string seen;
    auto read = db_->ReadAll([&](const multitree::Node& n) { seen += std::to_string(n.ID) + " "; },
                             links ? Database::LinkVisitor([&](int64_t, int64_t o, int64_t d) {
                               seen += std::to_string(o) + ">" + std::to_string(d) + " ";
                             })
                                   : Database::LinkVisitor());
    return seen + ErrorOf(read);
  }
};

TEST_F(ReadAllTest, ADamagedRowFailsTheReadBeforeAnythingIsVisited) {
  struct Case {
    std::string name;
    std::string value;  // SQL for the column
    std::string column;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"name as bytes", "X'41'", "node_name", true},
      {"alias as a number (stored as text)", "5", "node_alias", true},
      {"alias as bytes", "X'42'", "node_alias", true},
      {"creation time as text", "'yesterday'", "node_created", false},
      {"creation time with a fraction", "1.5", "node_created", false},
      {"creation time as bytes", "X'01'", "node_created", false},
      {"completion time", "7", "node_completed", true},
      {"no completion time", "NULL", "node_completed", true},
      {"completion time as text", "'done'", "node_completed", false},
      {"completion time with a fraction", "2.5", "node_completed", false},
  };
  const int64_t a = Add("a");
  const int64_t b = Add("b", a);
  const int64_t c = Add("c", b);
  const std::string all = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
  const std::string links = std::to_string(a) + ">" + std::to_string(b) + " " + std::to_string(b) +
                            ">" + std::to_string(c) + " ";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string where = " WHERE node_id = " + std::to_string(c);
    std::string was = raw_->Rows("SELECT quote(" + k.column + ") FROM nodes" + where);
    was.pop_back();
    raw_->Exec("UPDATE nodes SET " + k.column + " = " + k.value + where);
    const std::string want =
        k.valid ? all + " " : "invalid node record in DB (" + std::to_string(c) + ")";
    EXPECT_EQ(Read(false), k.valid ? want + "ok" : want);
    EXPECT_EQ(Read(true), k.valid ? want + links + "ok" : want);
    raw_->Exec("UPDATE nodes SET " + k.column + " = " + was + where);
  }
}

}  // namespace
}  // namespace db
