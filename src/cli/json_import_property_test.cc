// export -j and import of the document, on random files: into a file that
// holds nothing, the document gives back both tables row for row (every
// identifier, name, alias, time and link identifier); into a file that
// holds another graph, every node comes in with a new identifier (a day
// joins the stored day of its date) and every link with it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <sqlite3.h>

#include "app/app.h"
#include "app/app_testing.h"
#include "cli/export_json.h"
#include "cli/json_document.h"
#include "cli/json_import.h"
#include "db/random_testing.h"

namespace cli {
namespace {

using app::testing::ExecSql;
using app::testing::ScopedEnv;
using db::testing::OneIn;
using db::testing::TempDir;

// The rows of a table, one line each, every value quoted by SQLite (texts
// as hex, so that any byte shows).
std::vector<std::string> rows(const std::string& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string line;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      line += fmt::format("{}|", t ? t : "NULL");
    }
    out.push_back(line);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  return out;
}

constexpr const char* kNodeRows =
    "SELECT node_id, typeof(node_name), hex(node_name), quote(node_alias), hex(node_alias), "
    "node_created, quote(node_completed) FROM nodes ORDER BY node_id";
constexpr const char* kLinkRows = "SELECT link_id, origin_id, dest_id FROM links ORDER BY link_id";

// Names with tabs, line breaks, quotes, characters beyond ASCII and bytes
// that are not UTF-8, given to some of the tasks, and aliases to some.
void scramble(const std::string& file, int64_t n) {
  static const std::vector<std::string> pieces = {"a", "\t",   "\n", "\"",   "\\",
                                                  "Ω", "日本", " ",  "\x01", "x"};
  for (int64_t id = 1; id <= n; ++id) {
    if (OneIn(3)) {
      std::string hex;
      const int parts = *rc::gen::inRange(1, 5);
      for (int i = 0; i < parts; ++i) {
        const std::string p = OneIn(6) ? std::string("\xff\xc3") : *rc::gen::elementOf(pieces);
        for (unsigned char c : p) hex += fmt::format("{:02X}", c);
      }
      ExecSql(file, fmt::format("UPDATE nodes SET node_name = CAST(X'{}' AS TEXT) WHERE node_id "
                                "= {} AND node_name NOT LIKE '2021-%'",
                                hex, id));
    }
    if (OneIn(3)) {
      ExecSql(file, fmt::format("UPDATE nodes SET node_alias = 'al{}' WHERE node_id = {}", id, id));
    }
  }
  // Gaps in the link identifiers, as unlink leaves them.
  if (OneIn(2)) {
    ExecSql(file, "UPDATE links SET link_id = link_id * 3 + 1000000");
    ExecSql(file, "UPDATE links SET link_id = link_id - 1000000");
  }
}

std::string exportAll(app::App& a) {
  std::string out;
  JsonExport json(false, [&out](std::string& piece) {
    out += piece;
    piece.clear();
  });
  auto read = a.ReadAll([&](const multitree::Node& n) { json.Node(n); },
                        [&](int64_t id, int64_t o, int64_t d) { json.Link(o, d, id); });
  RC_ASSERT(read.has_value());
  json.Finish();
  return out;
}

std::unique_ptr<app::App> openIn(ScopedEnv& env, const TempDir& dir) {
  env.Set("XDG_CONFIG_HOME", dir.path());
  auto opened = app::App::New();
  RC_ASSERT(opened.has_value());
  return std::move(*opened);
}

RC_GTEST_PROP(JsonImport, AnExportComesBackWholeIntoAnEmptyFileAndBesideAnotherGraph, ()) {
  ScopedEnv env;
  TempDir from, empty, full;
  std::filesystem::create_directories(from.path() + "/arbo");
  std::filesystem::create_directories(full.path() + "/arbo");
  const std::string source = from.path() + "/arbo/graph.db";
  const std::string other = full.path() + "/arbo/graph.db";
  const int64_t n = db::testing::WriteRandomMultitree(source);
  scramble(source, n);
  const int64_t m = db::testing::WriteRandomMultitree(other);

  auto a = openIn(env, from);
  const std::string doc = exportAll(*a);
  a->Close();

  // Into the empty file: both tables as they were.
  {
    auto b = openIn(env, empty);
    std::istringstream in(doc);
    const JsonImportReport report = ImportJsonDocument(*b, in, std::nullopt);
    b->Close();
    RC_ASSERT(!report.failure);
    RC_ASSERT(!report.readFailure);
    const std::string restored = empty.path() + "/arbo/graph.db";
    RC_ASSERT(rows(restored, kNodeRows) == rows(source, kNodeRows));
    RC_ASSERT(rows(restored, kLinkRows) == rows(source, kLinkRows));
  }

  // Beside another graph: every node, a day joining the day of its date.
  {
    const auto daysBefore = rows(other,
                                 "SELECT node_name FROM nodes WHERE node_name LIKE "
                                 "'2021-%' AND node_id NOT IN (SELECT dest_id FROM links)");
    const auto ourDays = rows(source, "SELECT node_name FROM nodes WHERE node_name LIKE '2021-%'");
    int64_t merged = 0;
    for (const auto& d : ourDays) {
      merged += std::count(daysBefore.begin(), daysBefore.end(), d) > 0 ? 1 : 0;
    }
    const size_t linksBefore = rows(other, kLinkRows).size();
    std::istringstream whole(doc);
    auto read = ReadJsonDocument(whole);
    RC_ASSERT(read.has_value());
    auto c = openIn(env, full);
    std::istringstream in(doc);
    const JsonImportReport report = ImportJsonDocument(*c, in, std::nullopt);
    c->Close();
    RC_ASSERT(!report.failure);
    RC_ASSERT(!report.readFailure);
    RC_ASSERT(report.daysKept == merged);
    RC_ASSERT(report.nodes == n - merged);
    RC_ASSERT(static_cast<int64_t>(rows(other, kNodeRows).size()) == m + n - merged);
    // Only two days of one date, both joining the stored day, can bring a
    // link twice or a second path: such a link is refused and named.
    RC_ASSERT(report.links + static_cast<int64_t>(report.notes.size()) ==
              static_cast<int64_t>(read->links.size()));
    RC_ASSERT(rows(other, kLinkRows).size() == linksBefore + static_cast<size_t>(report.links));
    // The names of the new nodes are the document's.
    auto names = [](const std::string& file, int64_t above) {
      auto r = rows(file, fmt::format("SELECT hex(node_name) FROM nodes WHERE node_id > {} AND "
                                      "node_name NOT LIKE '2021-%' ORDER BY 1",
                                      above));
      return r;
    };
    RC_ASSERT(names(other, m) == names(source, 0));
  }
}

}  // namespace
}  // namespace cli
