/*
 * Turns what SQLite prints about one device's graph.db and history.db into structures and texts
 * that a test can compare. Output is split into rows and then at bars, and two small readers give
 * nodes and links from which the graph view, the verdict on damage, the text by names and the
 * graph by global identifiers are built. Each call queries afresh and keeps nothing, so nodes and
 * links fit together only while no run writes to the device in between. A device without graph.db
 * gives an empty result.
 */
#include "checks.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "helpers.h"

namespace synctest {

namespace {

// Empty output gives no lines, and a final line break adds none: "1\n2\n" gives two.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Empty fields are kept, the last one too, so a row has as many fields as its query has columns:
// "7|6162||x|" gives "7", "6162", "", "x", "".
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
    fields.push_back(line.substr(start, bar - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Printable ASCII as it is, every other byte as \xNN: names in one line.
std::string Escaped(const std::string& s) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    // The backslash is escaped too, so that a name holding the four characters \x0a does not look
    // like one holding a line break.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      // High digit first: a line break, byte 10, gives 0 and a. The loop's unsigned char keeps
      // bytes from 0x80 up from becoming negative indexes.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

using e2e::IsDateName;

bool Exists(const e2e::Sandbox& box) { return std::filesystem::exists(box.dbPath()); }

struct Row {
  std::string name, alias, created, completed;
};

std::map<int64_t, Row> Rows(const e2e::Sandbox& box) {
  std::map<int64_t, Row> rows;
  // Names and aliases may hold bars and line breaks, which would split a row in the wrong place;
  // their hex digits cannot. A missing alias or completion time is read as an empty string.
  for (const std::string& l :
       Lines(box.Sql("SELECT node_id, hex(node_name), ifnull(hex(node_alias), ''), "
                     "node_created, ifnull(node_completed, '') FROM nodes"))) {
    std::vector<std::string> f = Fields(l);
    rows[std::stoll(f[0])] = {Unhex(f[1]), Unhex(f[2]), f[3], f[4]};
  }
  return rows;
}

// The query sets no order, so callers that compare must sort.
std::vector<std::pair<int64_t, int64_t>> Links(const e2e::Sandbox& box) {
  std::vector<std::pair<int64_t, int64_t>> links;
  for (const std::string& l : Lines(box.Sql("SELECT origin_id, dest_id FROM links"))) {
    std::vector<std::string> f = Fields(l);
    links.emplace_back(std::stoll(f[0]), std::stoll(f[1]));
  }
  return links;
}

}  // namespace

View Read(const e2e::Sandbox& box) {
  View v;
  if (!Exists(box)) return v;
  for (const auto& [id, row] : synctest::Rows(box)) {
    v.nodes.push_back({id, row.name, row.alias, !row.completed.empty(), IsDateName(row.name)});
  }
  v.links = Links(box);
  return v;
}

// The first problem found is returned. The files are checked before their rows are read, so that
// damage is told as such.
std::string Broken(const e2e::Sandbox& box) {
  if (!Exists(box)) return "";
  if (std::string ok = box.Sql("PRAGMA integrity_check"); ok != "ok\n") return "graph.db: " + ok;
  if (std::string fk = box.Sql("PRAGMA foreign_key_check"); !fk.empty()) {
    return "graph.db links to no node: " + fk;
  }
  const std::string history = box.dir() + "/arbo/history.db";
  if (std::filesystem::exists(history)) {
    std::string ok = box.Sql("ATTACH '" + history + "' AS h; PRAGMA h.integrity_check");
    if (ok != "ok\n") return "history.db: " + ok;
  }
  const std::map<int64_t, Row> rows = synctest::Rows(box);
  std::map<std::string, int64_t> days;
  for (const auto& [id, row] : rows) {
    if (!IsDateName(row.name)) continue;
    // The map runs by ascending id and emplace keeps the first entry, so nodes 4 and 9 of one day
    // are told as "4 and 9".
    if (auto [it, fresh] = days.emplace(row.name, id); !fresh) {
      return "two date nodes of " + row.name + ": " + std::to_string(it->second) + " and " +
             std::to_string(id);
    }
  }
  std::map<int64_t, std::string> names;
  for (const auto& [id, row] : rows) names.emplace(id, row.name);
  return e2e::RuleBreak(names, Links(box));
}

// Local ids are left out, since devices may number the same task differently.
std::string Named(const e2e::Sandbox& box) {
  if (!Exists(box)) return "";
  const std::map<int64_t, Row> rows = synctest::Rows(box);
  std::map<int64_t, std::vector<std::string>> parents;
  for (const auto& [origin, dest] : Links(box)) {
    // A link whose origin is not stored makes at() throw, so this expects a graph in which Broken
    // finds nothing.
    parents[dest].push_back(Escaped(rows.at(origin).name));
  }
  std::vector<std::string> lines;
  std::map<std::string, int> count;
  for (const auto& [id, row] : rows) {
    std::vector<std::string>& p = parents[id];
    std::sort(p.begin(), p.end());
    std::string line = Escaped(row.name) + " | alias " + Escaped(row.alias) + " | created " +
                       row.created + " | completed " + row.completed + " | under";
    for (const std::string& name : p) line += " [" + name + "]";
    lines.push_back(line);
    ++count[row.name];
  }
  // The lines were made in the order of local ids; sorting them by text removes that last trace of
  // the numbering.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  for (const auto& [name, n] : count) {
    // Devices that share a duplicate have equal lines, so it is also told here, where one text
    // alone shows it.
    if (n > 1) text += "named so " + std::to_string(n) + " times: " + Escaped(name) + "\n";
  }
  return text;
}

Global ReadGlobal(const e2e::Sandbox& box) {
  Global g;
  const std::string history = box.dir() + "/arbo/history.db";
  if (!Exists(box) || !std::filesystem::exists(history)) return g;
  // The table is looked up first, because selecting from one that does not exist is an error.
  if (box.Sql("ATTACH '" + history +
              "' AS h; SELECT 1 FROM h.sqlite_master WHERE name = 'sync_ids'")
          .empty()) {
    return g;
  }
  std::map<int64_t, std::string> gids;
  for (const std::string& l :
       Lines(box.Sql("ATTACH '" + history +
                     "' AS h; SELECT n.node_id, hex(n.node_name), ifnull(i.gid, '') FROM nodes n "
                     "LEFT JOIN h.sync_ids i ON i.local_id = n.node_id"))) {
    std::vector<std::string> f = Fields(l);
    const std::string name = Unhex(f[1]);
    // A day is its own identifier on every device, so it needs no row in sync_ids; the left join
    // keeps it in the result.
    const std::string gid = IsDateName(name) ? name : f[2];
    if (gid.empty()) continue;
    gids[std::stoll(f[0])] = gid;
    g.nodes[gid] = Escaped(name);
  }
  for (const auto& [origin, dest] : Links(box)) {
    auto o = gids.find(origin), d = gids.find(dest);
    // An end without an identifier was skipped above and is not in gids, which drops its links as
    // well.
    if (o != gids.end() && d != gids.end()) g.links.emplace(o->second, d->second);
  }
  return g;
}

std::set<std::string> RefusedOps(const e2e::Sandbox& box) {
  std::set<std::string> ops;
  const std::string history = box.dir() + "/arbo/history.db";
  if (!Exists(box) || !std::filesystem::exists(history)) return ops;
  const std::string attach = "ATTACH '" + history + "' AS h; ";
  if (box.Sql(attach + "SELECT 1 FROM h.sqlite_master WHERE name = 'sync_refused'").empty()) {
    return ops;
  }
  // Where the engine tells which refusals were printed, one not printed
  // yet is named "REPLICA SEQ unreported".
  const bool told = !box.Sql(attach +
                             "SELECT 1 FROM pragma_table_info('sync_refused', 'h') "
                             "WHERE name = 'reported'")
                         .empty();
  const std::string sql =
      told ? "SELECT replica || ' ' || seq || iif(reported, '', ' unreported') FROM h.sync_refused"
           : "SELECT replica || ' ' || seq FROM h.sync_refused";
  for (const std::string& l : Lines(box.Sql(attach + sql))) ops.insert(l);
  return ops;
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  std::vector<std::string> la = Lines(a), lb = Lines(b);
  for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const std::string x = i < la.size() ? la[i] : "(none)";
    const std::string y = i < lb.size() ? lb[i] : "(none)";
    if (x != y) return "line " + std::to_string(i + 1) + ": " + x + "  <>  " + y;
  }
  return "";
}

}  // namespace synctest
