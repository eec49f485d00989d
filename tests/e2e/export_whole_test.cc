// End-to-end tests of export -j on a damaged file: the document is written
// whole or not at all.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// A row that no command writes, but another program can, damages the file:
// export -j of the whole file fails on it before writing anything, however
// far into the file it stands. Before, it wrote the first megabyte of the
// document, cut off, then failed.
TEST(ExportJson, ADamagedRowLeavesNoDocumentCutOff) {
  // Enough nodes for a document of more than 1 MB: 12,000 lines of about
  // 150 bytes, with links, the damaged row the last.
  constexpr int kNodes = 12000;
  struct Case {
    std::string name;
    std::string damage;  // SQL on the node of the last row
  };
  const std::vector<Case> cases = {
      {"creation time as text", "UPDATE nodes SET node_created = 'yesterday' WHERE node_id = ?"},
      {"creation time with a fraction", "UPDATE nodes SET node_created = 1.5 WHERE node_id = ?"},
      {"completion time as text", "UPDATE nodes SET node_completed = 'done' WHERE node_id = ?"},
      {"completion time as bytes", "UPDATE nodes SET node_completed = X'01' WHERE node_id = ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    Prepare(sb, {"add", "-r", "top"});
    sb.Sql("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kNodes) +
           ") INSERT INTO nodes (node_id, node_name) SELECT i, printf('%0100d', i) FROM n; "
           "INSERT INTO links (origin_id, dest_id) SELECT 1, node_id FROM nodes WHERE node_id > 1");
    RunResult whole = sb.Run({"export", "-j"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 1u << 20);
    EXPECT_TRUE(nlohmann::json::accept(whole.out));

    std::string damage = c.damage;
    damage.replace(damage.find('?'), 1, std::to_string(kNodes));
    sb.Sql(damage);
    // A database that cannot be read: status 2.
    ExpectRun(sb.Run({"export", "-j"}), "",
              "invalid node record in DB (" + std::to_string(kNodes) + ")\n", 2);
  }
}

}  // namespace
}  // namespace e2e
