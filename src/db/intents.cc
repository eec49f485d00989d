// Translates what one transaction changed in nodes and links into operations that name nodes by
// identifiers instead of local row numbers, and stores each as a line of text. RecordIntents reads
// the SQLite changeset into node and link changes, gathers operations in groups by kind, joins the
// groups in replay order, then moves the identifier map and the counters on. Identifiers, counters
// and operations live in the attached schema history, so it must be attached while the transaction
// is still open. EncodeOpLine and DecodeOpLine are the two directions of the line format, the
// decoder being the strict one.
#define SQLITE_ENABLE_SESSION 1
// Both macros must stand before the first inclusion of sqlite3.h, which declares the changeset
// functions used below only when sessions are enabled.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/intents.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "base/try.h"
#include "db/statement.h"
#include "multitree/validate.h"

namespace db {

namespace {

// Counted after unescaping, so a hundred spaces pass although they take 400 bytes in the line.
constexpr size_t kMaxText = 100;           // a name or an alias, in bytes
constexpr size_t kMaxRemoved = 1'000'000;  // nodes of one removal
// Half of what int64_t nearly holds, so that adding one to a number that was read cannot overflow.
constexpr int64_t kMaxNumber = int64_t{1} << 62;

// One table serves both directions, kindName when writing and DecodeOpLine when reading, so the
// two cannot drift apart.
struct KindName {
  SyncOp::Kind kind;
  std::string_view name;
};
// These words are part of the stored lines: a changed word makes lines already written
// undecodable. They are written unescaped, so a word must hold no space.
constexpr KindName kKinds[] = {
    {SyncOp::Kind::Day, "day"},         {SyncOp::Kind::New, "new"},
    {SyncOp::Kind::Name, "name"},       {SyncOp::Kind::Alias, "alias"},
    {SyncOp::Kind::Unalias, "unalias"}, {SyncOp::Kind::Check, "check"},
    {SyncOp::Kind::Uncheck, "uncheck"}, {SyncOp::Kind::State, "state"},
    {SyncOp::Kind::Link, "link"},       {SyncOp::Kind::Unlink, "unlink"},
    {SyncOp::Kind::Remove, "rm"},
};

std::string_view kindName(SyncOp::Kind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  // Reached only by a kind that has no row in kKinds; DecodeOpLine would refuse the line as an
  // unknown operation.
  return "?";
}

// The space is not plain because it separates the fields, nor is the backslash because it starts
// an escape. Bytes from 0x80 up are plain, so UTF-8 text beyond ASCII stays readable in the line.
bool plainByte(unsigned char c) { return c > 0x20 && c != 0x7f && c != '\\'; }

// The name "a b" becomes a\x20b, one field without a space; unescape turns it back.
void appendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (plainByte(c)) {
      out += ch;
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
}

// Capital digits are refused, so that a byte has one escaped spelling and not two.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inverse of appendEscaped, and strict: a text has exactly one accepted spelling, since raw
// control bytes, capital hex digits and escapes of bytes that need none all fail. An empty field
// gives an empty text; callers that need one refuse it themselves.
Result<std::string> unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c == '\\') {
      // An escape takes four bytes, at i to i + 3. With the backslash at 0, a field of 4 bytes
      // passes (3 < 4) and one of 3 is cut.
      if (i + 3 >= field.size()) return Fail("a cut escape");
      if (field[i + 1] != 'x') return Fail("an unknown escape");
      const int hi = hexDigit(field[i + 2]);
      const int lo = hexDigit(field[i + 3]);
      if (hi < 0 || lo < 0) return Fail("an unknown escape");
      const auto byte = static_cast<unsigned char>(hi * 16 + lo);
      if (plainByte(byte)) return Fail("an escape of a plain byte");
      out += static_cast<char>(byte);
      // The loop's own increment steps over the fourth byte of the escape.
      i += 3;
    } else if (!plainByte(c)) {
      return Fail("a control byte");
    } else {
      out += field[i];
    }
    if (out.size() > kMaxText) return Fail("a text too long");
  }
  return out;
}

// Accepts one spelling per number: "0", "17" and, where allowed, "-17" pass, while "", "017",
// "-0", "-" and "+17" fail. The limit of 20 characters leaves room for a sign and the 19 digits of
// kMaxNumber.
Result<int64_t> number(std::string_view field, bool negativeAllowed) {
  if (field.empty() || field.size() > 20) return Fail("a bad number");
  if (field.size() > 1 && field[0] == '0') return Fail("a bad number");
  if (field[0] == '-' && (!negativeAllowed || field.size() < 2 || field[1] == '0')) {
    return Fail("a bad number");
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  // from_chars stops at the first character that is no digit without an error, so the end is
  // compared too: "12x" would otherwise read as 12.
  if (ec != std::errc() || end != field.data() + field.size()) return Fail("a bad number");
  if (v > kMaxNumber || v < -kMaxNumber) return Fail("a number out of range");
  return v;
}

// An ordinary node is named by replica and counter, a day by its date alone. Two replicas that
// each make the same day thus give it the same identifier without having to agree on one.
bool isGid(std::string_view text) { return IsNodeGid(text) || multitree::IsDateName(text); }

Result<std::string> gidField(std::string_view field) {
  if (!isGid(field)) return Fail("a bad node identifier");
  return std::string(field);
}

// Keeps empty fields, which the callers then judge: two spaces in a row give an empty field
// between them, and an empty line gives one empty field. The views point into line and last no
// longer than it.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // The comparison lets start equal the size, so a trailing space still yields a last empty field.
  // That is how an empty text at the end of a line is read back.
  while (start <= line.size()) {
    const size_t space = line.find(' ', start);
    const size_t end = space == std::string_view::npos ? line.size() : space;
    fields.push_back(line.substr(start, end - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return fields;
}

}  // namespace

bool IsReplicaId(std::string_view text) {
  return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The shortest identifier has 18 bytes: 16 of the replica, a dot and one digit, as in
// 0123456789abcdef.7. The counter begins at 1 and takes no leading zero, so equal nodes have equal
// strings and can be compared as text.
bool IsNodeGid(std::string_view text) {
  if (text.size() < 18 || text[16] != '.' || !IsReplicaId(text.substr(0, 16))) return false;
  auto counter = number(text.substr(17), false);
  return counter && *counter >= 1;
}

// A line is seq, lamport, the kind's word and then the fields of that kind, for example "5 9 name
// 0123456789abcdef.7 a\x20b". The order of the fields here must match the indexes DecodeOpLine
// reads. Nothing is validated while writing; an operation that breaks the rules shows up only when
// it is decoded.
std::string EncodeOpLine(const SyncOp& op) {
  std::string out = fmt::format("{} {} {}", op.seq, op.lamport, kindName(op.kind));
  auto field = [&](std::string_view text) {
    out += ' ';
    appendEscaped(out, text);
  };
  // An absent time is written as a lone dash, which number refuses, so it cannot be mistaken for a
  // time.
  auto time = [&](std::optional<int64_t> t) { out += t ? fmt::format(" {}", *t) : " -"; };
  switch (op.kind) {
    case SyncOp::Kind::Day:
      field(op.node);
      time(op.time);
      break;
    case SyncOp::Kind::New:
      field(op.node);
      time(op.time);
      field(op.text);
      break;
    case SyncOp::Kind::Name:
    case SyncOp::Kind::Alias:
      field(op.node);
      field(op.text);
      break;
    case SyncOp::Kind::Unalias:
    case SyncOp::Kind::Uncheck:
      field(op.node);
      break;
    case SyncOp::Kind::Check:
    case SyncOp::Kind::State:
      field(op.node);
      time(op.time);
      break;
    case SyncOp::Kind::Link:
    case SyncOp::Kind::Unlink:
      field(op.node);
      field(op.dest);
      break;
    case SyncOp::Kind::Remove:
      for (const auto& gid : op.set) field(gid);
      break;
  }
  return out;
}

// Fails on the first thing out of place and returns no partial operation. Only the line itself is
// judged: whether the nodes exist or a link may be made is not looked at here.
Result<SyncOp> DecodeOpLine(std::string_view line) {
  const auto fields = splitFields(line);
  // The least is seq, lamport, kind and one argument, as no kind goes without arguments. This also
  // makes fields[0] to fields[3] present before they are read.
  if (fields.size() < 4) return Fail("a short operation");
  SyncOp op;
  ARBO_TRY_ASSIGN(op.seq, number(fields[0], false));
  ARBO_TRY_ASSIGN(op.lamport, number(fields[1], false));
  // A negative number was already refused above, so this catches zero: both counters are raised
  // before their first use and begin at 1.
  if (op.seq < 1 || op.lamport < 1) return Fail("a bad number");
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [&](const KindName& k) { return k.name == fields[2]; });
  if (kind == std::end(kKinds)) return Fail("an unknown operation");
  op.kind = kind->kind;
  const size_t args = fields.size() - 3;
  auto want = [&](size_t n) -> Status {
    if (args != n) return Fail("an operation with a wrong number of fields");
    return {};
  };
  auto time = [&](std::string_view f, bool noneAllowed) -> Result<std::optional<int64_t>> {
    if (f == "-") {
      if (!noneAllowed) return Fail("a missing time");
      return std::optional<int64_t>();
    }
    ARBO_TRY_ASSIGN(auto t, number(f, true));
    return std::optional<int64_t>(t);
  };
  switch (op.kind) {
    case SyncOp::Kind::Day: {
      ARBO_TRY(want(2));
      // The date is the identifier and the name at once, so a Day carries no text.
      if (!multitree::IsDateName(fields[3])) return Fail("a day that is no date");
      op.node = std::string(fields[3]);
      ARBO_TRY_ASSIGN(op.time, time(fields[4], false));
      break;
    }
    case SyncOp::Kind::New: {
      ARBO_TRY(want(3));
      // Stricter than gidField: a date as identifier belongs to a Day and is refused here.
      if (!IsNodeGid(fields[3])) return Fail("a bad node identifier");
      op.node = std::string(fields[3]);
      ARBO_TRY_ASSIGN(op.time, time(fields[4], false));
      ARBO_TRY_ASSIGN(op.text, unescape(fields[5]));
      // A date as the name of an ordinary node would make it look like a day, as create tells the
      // two apart by the name alone.
      if (!multitree::ValidateNodeName(op.text) || multitree::IsDateName(op.text)) {
        return Fail("a name the name rules refuse");
      }
      break;
    }
    case SyncOp::Kind::Name:
    case SyncOp::Kind::Alias: {
      ARBO_TRY(want(2));
      ARBO_TRY_ASSIGN(op.node, gidField(fields[3]));
      ARBO_TRY_ASSIGN(op.text, unescape(fields[4]));
      // An alias is taken away by Unalias, so an empty one has no meaning of its own.
      if (op.text.empty()) return Fail("an empty text");
      if (op.kind == SyncOp::Kind::Name &&
          (!multitree::ValidateNodeName(op.text) || multitree::IsDateName(op.text))) {
        return Fail("a name the name rules refuse");
      }
      break;
    }
    case SyncOp::Kind::Unalias:
    case SyncOp::Kind::Uncheck: {
      ARBO_TRY(want(1));
      ARBO_TRY_ASSIGN(op.node, gidField(fields[3]));
      break;
    }
    case SyncOp::Kind::Check:
    case SyncOp::Kind::State: {
      ARBO_TRY(want(2));
      ARBO_TRY_ASSIGN(op.node, gidField(fields[3]));
      // State may carry a dash, meaning open. Check must have a time, since Uncheck is the kind
      // that opens a node.
      ARBO_TRY_ASSIGN(op.time, time(fields[4], op.kind == SyncOp::Kind::State));
      break;
    }
    case SyncOp::Kind::Link:
    case SyncOp::Kind::Unlink: {
      ARBO_TRY(want(2));
      ARBO_TRY_ASSIGN(op.node, gidField(fields[3]));
      ARBO_TRY_ASSIGN(op.dest, gidField(fields[4]));
      if (op.node == op.dest) return Fail("a link of a node to itself");
      break;
    }
    case SyncOp::Kind::Remove: {
      if (args > kMaxRemoved) return Fail("a removal too large");
      // The set holds views into line, which outlives it, so a large removal is not copied twice.
      std::set<std::string_view> seen;
      for (size_t i = 3; i < fields.size(); ++i) {
        ARBO_TRY_ASSIGN(auto gid, gidField(fields[i]));
        if (!seen.insert(fields[i]).second) return Fail("a node removed twice");
        op.set.push_back(std::move(gid));
      }
      break;
    }
  }
  return op;
}

// ---- Recording ----

namespace {

using Kind = SyncOp::Kind;

// No row gives an empty optional, kept apart from a row whose value is an empty text.
Result<std::optional<std::string>> metaValue(StatementCache& stmts, std::string_view key) {
  ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT value FROM history.sync_meta WHERE key = ?", {key}));
  ARBO_TRY_ASSIGN(auto row, q.Next());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(q.Text(0));
}

// A missing key counts as 0, so a counter that was never stored begins there and its first number
// is 1. A value that is present but no number is damage, not zero.
Result<int64_t> metaNumber(StatementCache& stmts, std::string_view key) {
  ARBO_TRY_ASSIGN(auto v, metaValue(stmts, key));
  if (!v) return 0;
  auto n = number(*v, true);
  if (!n) return Fail("the sync tables are damaged");
  return *n;
}

Status setMeta(StatementCache& stmts, std::string_view key, std::string_view value) {
  return stmts.Exec("INSERT OR REPLACE INTO history.sync_meta (key, value) VALUES (?, ?)",
                    {key, value});
}

// One node row as the changeset gives it: the columns present.
struct RowValues {
  int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> alias;  // set when given; inner empty: NULL
  std::optional<int64_t> created;
  // As with alias, the outer optional says whether the column was given and the inner one whether
  // it is NULL, which means the node is open.
  std::optional<std::optional<int64_t>> completed;
};

// An insert fills only after and a delete only before. An update fills both, but with the changed
// columns alone besides the id.
struct NodeChange {
  int op = 0;  // SQLITE_INSERT, SQLITE_DELETE, SQLITE_UPDATE
  RowValues before, after;
};

// An SQLITE_UPDATE entry is an interim form whose origin holds the link's number. RecordIntents
// replaces it by a delete and an insert before the ends are used, so later steps meet real ends
// only.
struct LinkChange {
  int op = 0;
  int64_t origin = 0, dest = 0;          // for an update: the link's number, 0
  int64_t oldOrigin = -1, oldDest = -1;  // an update's old ends, -1 where unchanged
};

// The columns are taken by position, in the order id, name, alias, created, completed; a change to
// the order in the nodes table must be followed here.
void readNodeValues(sqlite3_changeset_iter* it, bool fromNew, RowValues& row) {
  for (int col = 0; col < 5; ++col) {
    sqlite3_value* v = nullptr;
    const int rc = fromNew ? sqlite3changeset_new(it, col, &v) : sqlite3changeset_old(it, col, &v);
    // A null pointer means that the column is not part of the change, and the field stays unset. A
    // column that became NULL comes as a value of type SQLITE_NULL and is handled below.
    if (rc != SQLITE_OK || v == nullptr) continue;
    const bool null = sqlite3_value_type(v) == SQLITE_NULL;
    auto text = [&] {
      // The text is asked for before its length, since that call may convert the value and the
      // length must be that of the result. It is copied because SQLite owns the buffer.
      const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return t == nullptr ? std::string() : std::string(t, sqlite3_value_bytes(v));
    };
    switch (col) {
      case 0:
        row.id = sqlite3_value_int64(v);
        break;
      case 1:
        row.name = text();
        break;
      case 2:
        row.alias = null ? std::optional<std::string>() : std::optional<std::string>(text());
        break;
      case 3:
        row.created = sqlite3_value_int64(v);
        break;
      case 4:
        row.completed =
            null ? std::optional<int64_t>() : std::optional<int64_t>(sqlite3_value_int64(v));
        break;
    }
  }
}

// Rows of other tables, or of another number of columns, are passed over. On failure the two
// vectors may be partly filled, so the caller must not use them.
Status readChangeset(const void* changeset, int size, std::vector<NodeChange>& nodes,
                     std::vector<LinkChange>& links) {
  sqlite3_changeset_iter* it = nullptr;
  int rc = sqlite3changeset_start(&it, size, const_cast<void*>(changeset));
  if (rc != SQLITE_OK) return Fail("the change could not be read");
  while ((rc = sqlite3changeset_next(it)) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0, op = 0, indirect = 0;
    sqlite3changeset_op(it, &table, &columns, &op, &indirect);
    const std::string_view name = table == nullptr ? "" : table;
    if (name == "nodes" && columns == 5) {
      NodeChange c;
      c.op = op;
      if (op != SQLITE_INSERT) readNodeValues(it, false, c.before);
      if (op != SQLITE_DELETE) readNodeValues(it, true, c.after);
      // An update gives the unchanged key only among the old values, so it is carried over by
      // hand.
      if (op == SQLITE_UPDATE) c.after.id = c.before.id;
      nodes.push_back(std::move(c));
    } else if (name == "links" && columns == 3 && op == SQLITE_UPDATE) {
      // A link deleted and another inserted under its number: the old ends
      // as given, the others as the row stands now.
      sqlite3_value* id = nullptr;
      sqlite3changeset_old(it, 0, &id);
      if (id != nullptr) {
        // The number stands in origin for now; the ends the session left out can be found only
        // through it.
        LinkChange update{op, sqlite3_value_int64(id), 0};
        sqlite3_value* o = nullptr;
        sqlite3_value* d = nullptr;
        sqlite3changeset_old(it, 1, &o);
        sqlite3changeset_old(it, 2, &d);
        update.oldOrigin = o != nullptr ? sqlite3_value_int64(o) : -1;
        update.oldDest = d != nullptr ? sqlite3_value_int64(d) : -1;
        links.push_back(update);
      }
    } else if (name == "links" && columns == 3) {
      sqlite3_value* o = nullptr;
      sqlite3_value* d = nullptr;
      if (op == SQLITE_INSERT) {
        sqlite3changeset_new(it, 1, &o);
        sqlite3changeset_new(it, 2, &d);
      } else {
        sqlite3changeset_old(it, 1, &o);
        sqlite3changeset_old(it, 2, &d);
      }
      if (o != nullptr && d != nullptr) {
        links.push_back(LinkChange{op, sqlite3_value_int64(o), sqlite3_value_int64(d)});
      }
    }
  }
  sqlite3changeset_finalize(it);
  // The loop ends on anything that is not a row, so only SQLITE_DONE shows that the whole
  // changeset was read.
  if (rc != SQLITE_DONE) return Fail("the change could not be read");
  return {};
}

// The nodes, each after every one of them below it (links as the open
// transaction holds them); the order given otherwise.
Result<std::vector<int64_t>> childrenFirst(StatementCache& stmts, const std::vector<int64_t>& ids) {
  if (ids.size() < 2) return ids;
  const std::set<int64_t> wanted(ids.begin(), ids.end());
  std::set<int64_t> done;
  std::vector<int64_t> out;
  out.reserve(ids.size());
  for (int64_t start : ids) {
    if (done.count(start) != 0) continue;
    // Depth first, a node put out once all its children among them are.
    std::vector<std::pair<int64_t, std::vector<int64_t>>> stack;
    auto enter = [&](int64_t id) -> Status {
      // Marked on entry, not when put out: a node reached from two parents is entered once, and
      // the walk ends whatever the links are.
      done.insert(id);
      std::vector<int64_t> children;
      ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT dest_id FROM links WHERE origin_id = ?", {id}));
      while (true) {
        ARBO_TRY_ASSIGN(auto row, q.Next());
        if (!row) break;
        if (wanted.count(q.Int64(0)) != 0) children.push_back(q.Int64(0));
      }
      stack.emplace_back(id, std::move(children));
      return {};
    };
    ARBO_TRY(enter(start));
    while (!stack.empty()) {
      // Fetched anew each round, because enter may grow the stack and move its entries. For ids 1,
      // 2, 3 with links 1 to 2 and 2 to 3, the stack grows to 1, 2, 3 and the result is 3, 2, 1.
      auto& children = stack.back().second;
      if (children.empty()) {
        out.push_back(stack.back().first);
        stack.pop_back();
        continue;
      }
      const int64_t next = children.back();
      children.pop_back();
      if (done.count(next) == 0) ARBO_TRY(enter(next));
    }
  }
  return out;
}

}  // namespace

// The presence of the table sync_meta is itself the mark of having joined. The history must be
// attached, or the query fails.
Result<bool> SyncJoined(StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT 1 FROM history.sqlite_master WHERE type = 'table' AND "
                                    "name = 'sync_meta'"));
  return q.Next();
}

// Gives the number under which a node removed as id stands now, when its identifier came back
// under another. With (7, X, 100) in sync_gone and X mapped to 12 in sync_ids, the call for 7 and
// 100 returns 12. The creation time is compared too, because SQLite may give number 7 to an
// unrelated node. Without the table, or when nothing matches, the result is empty.
Result<std::optional<int64_t>> RemovedNodeIsBack(StatementCache& stmts, int64_t id,
                                                 int64_t created) {
  using Found = std::optional<int64_t>;
  ARBO_TRY_ASSIGN(auto tables, stmts.Run("SELECT 1 FROM history.sqlite_master WHERE type = "
                                         "'table' AND name = 'sync_gone'"));
  ARBO_TRY_ASSIGN(bool kept, tables.Next());
  if (!kept) return Found();
  ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT i.local_id FROM history.sync_gone g JOIN "
                                    "history.sync_ids i ON i.gid = g.gid WHERE g.local_id = ? AND "
                                    "g.created = ? AND i.local_id <> g.local_id",
                                    {id, created}));
  ARBO_TRY_ASSIGN(auto row, q.Next());
  if (!row) return Found();
  return Found(q.Int64(0));
}

// Turns the changes of one transaction into operations, in an order that
// keeps every step valid where the transaction's end is: creations (with
// the completion of nodes made), links deleted, removals, names and aliases
// (those given up first), links made, completion.
Status RecordIntents(StatementCache& stmts, const void* changeset, int size,
                     const IntentHints& hints, int64_t counterAfter) {
  // Without a joined history there is nothing to record, and that is a success, not a failure.
  ARBO_TRY_ASSIGN(auto joined, SyncJoined(stmts));
  if (!joined) return {};
  std::vector<NodeChange> nodes;
  std::vector<LinkChange> links;
  ARBO_TRY(readChangeset(changeset, size, nodes, links));
  // An updated link is the old one deleted and the new one inserted.
  for (size_t i = 0, n = links.size(); i < n; ++i) {
    // The bound n was taken before the loop, so the inserts appended below are not visited again.
    if (links[i].op != SQLITE_UPDATE) continue;
    ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT origin_id, dest_id FROM links WHERE link_id = ?",
                                      {links[i].origin}));
    ARBO_TRY_ASSIGN(auto found, q.Next());
    if (!found) return Fail("the change could not be read");
    const int64_t origin = q.Int64(0), dest = q.Int64(1);
    const LinkChange update = links[i];
    // The session gives only the ends that changed. If link 5 went from 1 to 2 and now goes from 1
    // to 3, the old destination 2 is given and the row supplies 1 and 3: a delete of 1 to 2 and an
    // insert of 1 to 3.
    links[i] = LinkChange{SQLITE_DELETE, update.oldOrigin >= 0 ? update.oldOrigin : origin,
                          update.oldDest >= 0 ? update.oldDest : dest};
    links.push_back(LinkChange{SQLITE_INSERT, origin, dest});
  }

  ARBO_TRY_ASSIGN(auto replica, metaValue(stmts, "replica"));
  if (!replica || !IsReplicaId(*replica)) return Fail("the sync tables are damaged");
  // The counters are read once, raised in memory and written back at the end, in the same
  // transaction as the operations that use them.
  ARBO_TRY_ASSIGN(int64_t clock, metaNumber(stmts, "clock"));
  ARBO_TRY_ASSIGN(int64_t seq, metaNumber(stmts, "seq"));
  ARBO_TRY_ASSIGN(int64_t nodeCounter, metaNumber(stmts, "node"));
  ARBO_TRY_ASSIGN(int64_t counter, metaNumber(stmts, "counter"));

  std::map<int64_t, std::string> gids;  // the transaction's nodes, as known before it
  // Answers from sync_ids, which is not touched until the operations are built, so a number given
  // again still leads to its old node here. An unknown number gives an empty string, which is
  // remembered as well.
  auto known = [&](int64_t id) -> Result<std::string> {
    if (auto it = gids.find(id); it != gids.end()) return it->second;
    ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT gid FROM history.sync_ids WHERE local_id = ?", {id}));
    ARBO_TRY_ASSIGN(auto row, q.Next());
    std::string gid = row ? q.Text(0) : std::string();
    gids[id] = gid;
    return gid;
  };

  // Rows removed here keep their identifiers aside (sync_gone, absent on a
  // device that joined before it came), so that an undo that puts one back
  // brings back that node, not a copy of it under another identifier.
  std::optional<bool> goneTable;
  auto keepsGone = [&]() -> Result<bool> {
    if (!goneTable) {
      ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT 1 FROM history.sqlite_master WHERE type = "
                                        "'table' AND name = 'sync_gone'"));
      ARBO_TRY_ASSIGN(goneTable, q.Next());
    }
    return *goneTable;
  };
  // Local number to identifier for the nodes made in this transaction. It is kept apart from gids
  // because a number given again has an entry in both, with different nodes.
  std::map<int64_t, std::string> newGids;
  // The identifier of the node removed here from the number, when it had
  // that creation time and no row holds it now.
  auto removedHere = [&](int64_t id, int64_t createdAt) -> Result<std::string> {
    ARBO_TRY_ASSIGN(bool kept, keepsGone());
    if (!kept) return std::string();
    ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT gid FROM history.sync_gone WHERE local_id = ? AND "
                                      "created = ? AND gid NOT IN (SELECT gid FROM "
                                      "history.sync_ids)",
                                      {id, createdAt}));
    ARBO_TRY_ASSIGN(auto row, q.Next());
    if (!row) return std::string();
    std::string gid = q.Text(0);
    // sync_ids does not yet hold the nodes made in this transaction, so an identifier already
    // handed out to one of them has to be looked for here.
    for (const auto& [other, taken] : newGids) {
      if (taken == gid) return std::string();
    }
    return gid;
  };

  std::vector<SyncOp> created, named, unaliased, aliased, unlinked, linked, completion;
  SyncOp removal;
  removal.kind = Kind::Remove;
  // Holds numbers without a known identifier too: their links must be skipped even though no
  // removal is sent for them.
  std::set<int64_t> removedIds;
  std::vector<std::tuple<int64_t, std::string, int64_t>> gone;  // local id, gid, created
  std::map<int64_t, std::optional<int64_t>> completionChanged;
  std::vector<int64_t> reused;

  auto create = [&](const RowValues& row) -> Status {
    SyncOp op;
    const std::string name = row.name.value_or("");
    if (multitree::IsDateName(name)) {
      op.kind = Kind::Day;
      op.node = name;
    } else {
      op.kind = Kind::New;
      // The old identifier is looked for only under explicitStates; otherwise a new row is a new
      // node, even if its number and time match one removed.
      if (hints.explicitStates && row.created) {
        ARBO_TRY_ASSIGN(op.node, removedHere(row.id, *row.created));
      }
      // With "node" at 6, the next node of replica 0123456789abcdef is 0123456789abcdef.7, and 7
      // is stored at the end so that it is not given out again.
      if (op.node.empty()) op.node = fmt::format("{}.{}", *replica, ++nodeCounter);
      op.text = name;
    }
    op.time = row.created.value_or(0);
    newGids[row.id] = op.node;
    created.push_back(op);
    if (row.alias && *row.alias && !(*row.alias)->empty()) {
      aliased.push_back(MakeOp(Kind::Alias, op.node, {}, **row.alias));
    }
    // An inserted row gives its completion even when it is NULL, so an open node made here also
    // gets an entry, one without a time.
    if (row.completed) completionChanged[row.id] = *row.completed;
    return {};
  };
  auto remove = [&](int64_t id, std::optional<int64_t> createdAt) -> Status {
    ARBO_TRY_ASSIGN(auto gid, known(id));
    removedIds.insert(id);
    if (gid.empty()) return {};
    removal.set.push_back(gid);
    // A day needs no entry: its identifier is its date and comes back with the name.
    if (createdAt && !multitree::IsDateName(gid)) gone.emplace_back(id, gid, *createdAt);
    return {};
  };

  for (const auto& c : nodes) {
    if (c.op == SQLITE_INSERT) {
      ARBO_TRY(create(c.after));
    } else if (c.op == SQLITE_DELETE) {
      ARBO_TRY(remove(c.before.id, c.before.created));
    } else if (c.after.created ||
               (c.after.name && c.before.name && multitree::IsDateName(*c.before.name)) ||
               (c.after.name && multitree::IsDateName(*c.after.name))) {
      // Another node under a number SQLite gave again (a day is never
      // renamed): the session shows the row deleted and inserted as one
      // update, and a link deleted and inserted again with the number not
      // at all.
      reused.push_back(c.before.id);
      ARBO_TRY(remove(c.before.id, c.before.created));
      // The new node as the transaction leaves it.
      ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT node_name, node_alias, node_created, "
                                        "node_completed FROM nodes WHERE node_id = ?",
                                        {c.before.id}));
      ARBO_TRY_ASSIGN(auto found, q.Next());
      if (!found) return Fail("the change could not be read");
      RowValues row;
      // An update lists only the columns that changed, too few to make a node from, so all of them
      // are taken from the row.
      row.id = c.before.id;
      row.name = q.Text(0);
      if (q.Type(1) != SQLITE_NULL) row.alias = std::optional<std::string>(q.Text(1));
      row.created = q.Int64(2);
      if (q.Type(3) != SQLITE_NULL) row.completed = std::optional<int64_t>(q.Int64(3));
      ARBO_TRY(create(row));
    } else {
      ARBO_TRY_ASSIGN(auto gid, known(c.before.id));
      if (gid.empty()) continue;  // caught up at the next sync
      if (c.after.name) named.push_back(MakeOp(Kind::Name, gid, {}, *c.after.name));
      if (c.after.alias) {
        // An alias set to NULL and one set to an empty text are both sent as given up.
        if (*c.after.alias && !(*c.after.alias)->empty()) {
          aliased.push_back(MakeOp(Kind::Alias, gid, {}, **c.after.alias));
        } else {
          unaliased.push_back(MakeOp(Kind::Unalias, gid));
        }
      }
      if (c.after.completed) completionChanged[c.before.id] = *c.after.completed;
    }
  }

  // The identifier a number has after the transaction, where known gives the one before. newGids
  // is asked first because a number given again is also in removedIds. Deleted links are named
  // through known, inserted ones through this.
  auto gidOf = [&](int64_t id) -> Result<std::string> {
    if (auto it = newGids.find(id); it != newGids.end()) return it->second;
    if (removedIds.count(id) != 0) return std::string();
    return known(id);
  };
  // The links of a removed node to children that stay, its open children
  // last: each unlink judges the node against the children left, and the
  // removal does not, so a node about to go must not take its completed
  // children's completion on the way (it would pass it up to its parents).
  std::vector<SyncOp> unlinkedOpen;
  for (const auto& l : links) {
    if (l.op == SQLITE_DELETE) {
      // A link to a removed node goes with the node.
      if (removedIds.count(l.dest) != 0 && newGids.count(l.dest) == 0) continue;
      ARBO_TRY_ASSIGN(auto origin, known(l.origin));
      ARBO_TRY_ASSIGN(auto dest, known(l.dest));
      if (origin.empty() || dest.empty()) continue;
      bool openChild = false;
      // Only unlinks from a removed node need the order, so the child's state, as the transaction
      // leaves it, is looked up just for those.
      if (removedIds.count(l.origin) != 0) {
        ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT node_completed IS NULL FROM nodes WHERE "
                                          "node_id = ?",
                                          {l.dest}));
        ARBO_TRY_ASSIGN(auto row, q.Next());
        openChild = row && q.Int64(0) != 0;
      }
      (openChild ? unlinkedOpen : unlinked).push_back(MakeOp(Kind::Unlink, origin, dest));
    } else {
      ARBO_TRY_ASSIGN(auto origin, gidOf(l.origin));
      ARBO_TRY_ASSIGN(auto dest, gidOf(l.dest));
      if (origin.empty() || dest.empty()) continue;
      linked.push_back(MakeOp(Kind::Link, origin, dest));
    }
  }

  unlinked.insert(unlinked.end(), unlinkedOpen.begin(), unlinkedOpen.end());

  // The links a number given again keeps as they were: the old node's
  // go, the new one's come.
  for (int64_t id : reused) {
    // Such links appear nowhere in the changeset, so they are read from the table. If number 7 was
    // given again and the link 3 to 7 stayed, the old node of 7 is unlinked from 3 and the new one
    // linked to it.
    ARBO_TRY_ASSIGN(auto q, stmts.Run("SELECT origin_id, dest_id FROM links WHERE origin_id = ? OR "
                                      "dest_id = ?",
                                      {id, id}));
    while (true) {
      ARBO_TRY_ASSIGN(auto row, q.Next());
      if (!row) break;
      const int64_t origin = q.Int64(0), dest = q.Int64(1);
      const bool inserted = std::any_of(links.begin(), links.end(), [&](const LinkChange& l) {
        return l.op == SQLITE_INSERT && l.origin == origin && l.dest == dest;
      });
      // A link found in the changeset as inserted was already turned into an operation by the loop
      // above.
      if (inserted) continue;
      ARBO_TRY_ASSIGN(auto oldOrigin, known(origin));
      ARBO_TRY_ASSIGN(auto oldDest, known(dest));
      if (!oldOrigin.empty() && !oldDest.empty()) {
        unlinked.push_back(MakeOp(Kind::Unlink, oldOrigin, oldDest));
      }
      ARBO_TRY_ASSIGN(auto newOrigin, gidOf(origin));
      ARBO_TRY_ASSIGN(auto newDest, gidOf(dest));
      if (!newOrigin.empty() && !newDest.empty()) {
        linked.push_back(MakeOp(Kind::Link, newOrigin, newDest));
      }
    }
  }

  // States go children first: each is judged against the node's children
  // where it is replayed, which must then stand as this transaction left
  // them (a parent set before its child would be judged against the child
  // as it was). A node made here has its state with its making, before
  // any link: linked still open, it would open its new parents meanwhile.
  std::vector<SyncOp> madeStates;
  // Each id must have an entry in completionChanged, as at() throws otherwise; both callers take
  // their ids from there.
  auto states = [&](const std::vector<int64_t>& ids) -> Status {
    ARBO_TRY_ASSIGN(auto ordered, childrenFirst(stmts, ids));
    for (int64_t id : ordered) {
      ARBO_TRY_ASSIGN(auto gid, gidOf(id));
      if (gid.empty()) continue;
      (newGids.count(id) != 0 ? madeStates : completion)
          .push_back(MakeOp(Kind::State, gid, {}, {}, completionChanged.at(id)));
    }
    return {};
  };
  // With explicitStates each changed completion is sent as the value it ended with. Without it the
  // checks asked for are sent, and what they caused in other nodes is left for the replay to work
  // out.
  if (hints.explicitStates) {
    std::vector<int64_t> ids;
    for (const auto& [id, time] : completionChanged) ids.push_back(id);
    ARBO_TRY(states(ids));
  } else {
    // A node made with its completion (an import stores rows as given)
    // sends it: no check says it. Another device judges a parent so made
    // against its children, as every device does.
    std::vector<int64_t> made;
    for (const auto& [id, gid] : newGids) {
      auto it = completionChanged.find(id);
      // A node made open is left out, since only one made with a completion time has something to
      // tell.
      if (it != completionChanged.end() && it->second) made.push_back(id);
    }
    ARBO_TRY(states(made));
    for (const auto& [id, time] : hints.checks) {
      // A check that changed nothing; one of a node that stays as it was
      // (an uncheck of an open parent) still changed what is below it.
      if (completionChanged.empty()) continue;
      ARBO_TRY_ASSIGN(auto gid, gidOf(id));
      if (gid.empty()) continue;
      completion.push_back(MakeOp(time ? Kind::Check : Kind::Uncheck, gid, {}, {}, time));
    }
  }

  std::vector<SyncOp> ops;
  // Creations lead because later operations name the nodes they make. Giving up aliases before
  // setting them lets one move between two nodes within a single transaction.
  for (auto* group : {&created, &madeStates, &unlinked}) {
    ops.insert(ops.end(), group->begin(), group->end());
  }
  if (!removal.set.empty()) ops.push_back(removal);
  for (auto* group : {&named, &unaliased, &aliased, &linked, &completion}) {
    ops.insert(ops.end(), group->begin(), group->end());
  }

  // The map follows the rows: numbers removed are forgotten (SQLite may
  // give them again), new ones learnt.
  for (int64_t id : removedIds) {
    // Must come before the inserts below: for a number given again, deleting afterwards would drop
    // the new node's entry.
    ARBO_TRY(stmts.Exec("DELETE FROM history.sync_ids WHERE local_id = ?", {id}));
  }
  bool kept = false;
  if (!gone.empty() || !newGids.empty()) {
    // The table is looked for only when there is something to put into it or clear from it.
    ARBO_TRY_ASSIGN(kept, keepsGone());
  }
  for (const auto& [id, gid, createdAt] : gone) {
    if (!kept) break;
    ARBO_TRY(stmts.Exec(
        "INSERT OR REPLACE INTO history.sync_gone (local_id, gid, created) VALUES (?, ?, ?)",
        {id, std::string_view(gid), createdAt}));
  }
  for (const auto& [id, gid] : newGids) {
    ARBO_TRY(stmts.Exec("INSERT OR REPLACE INTO history.sync_ids (local_id, gid) VALUES (?, ?)",
                        {id, std::string_view(gid)}));
    // A number in use again keeps no earlier node aside. This runs after the loop above, so it
    // also clears an entry that was just stored for the same number.
    if (kept) ARBO_TRY(stmts.Exec("DELETE FROM history.sync_gone WHERE local_id = ?", {id}));
  }
  for (auto& op : ops) {
    // Both numbers are set before encoding, as the line contains them. With seq at 41 and clock at
    // 90, three operations get 42 to 44 and 91 to 93.
    op.seq = ++seq;
    op.lamport = ++clock;
    const std::string line = EncodeOpLine(op);
    ARBO_TRY(
        stmts.Exec("INSERT INTO history.sync_ops (replica, seq, lamport, op) VALUES (?, ?, ?, ?)",
                   {std::string_view(*replica), op.seq, op.lamport, std::string_view(line)}));
  }
  ARBO_TRY(setMeta(stmts, "clock", fmt::format("{}", clock)));
  ARBO_TRY(setMeta(stmts, "seq", fmt::format("{}", seq)));
  ARBO_TRY(setMeta(stmts, "node", fmt::format("{}", nodeCounter)));
  // graph.db stays known as recorded only while nothing changed it
  // unrecorded since: else the next sync catches that up first.
  if (((counter + 1) & 0xffffffff) == counterAfter) {
    ARBO_TRY(setMeta(stmts, "counter", fmt::format("{}", counterAfter)));
  }
  return {};
}

}  // namespace db
