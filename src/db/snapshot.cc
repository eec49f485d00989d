/*
 * Loads the nodes and links tables into memory and answers questions about the graph from there,
 * following later writes. Rows stay sorted by identifier, and links refer to nodes by number: a
 * position in the sorted ids_, or past its end for a node named later. Read loads the rows first,
 * numbers them, and then builds one array of links by destination and one by origin. Links added
 * afterwards go to separate maps, and forEachParent and forEachChild join both sources in the
 * order callers rely on.
 */
#include "db/snapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/try.h"
#include "db/schema.h"

namespace db {

namespace {

// The schema text as SQLite keeps it: without the white space before CREATE.
std::string_view stored(std::string_view create) {
  // Only the leading characters go: kCreateNodes starts with one newline and two tabs, so its text
  // is kept from position 3, inner tabs included.
  return create.substr(create.find_first_not_of("\n\t"));
}

// The largest row identifier of the table, capped: the number of rows it
// can hold at most (a rowid table's rows have distinct positive ones), or a
// first guess when they are scattered.
Result<size_t> largestRowID(StatementCache& stmts, std::string_view table) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(table == "nodes" ? "SELECT max(node_id) FROM nodes"
                                                         : "SELECT max(link_id) FROM links"));
  ARBO_TRY_ASSIGN(auto row, query.Next());
  // The result only sizes reservations. One row with identifier 9000000000 must not reserve that
  // many places, so the guess stops at 4194304, and the vectors can still grow past it.
  constexpr int64_t kCap = 1 << 22;
  const int64_t largest = row ? query.Int64(0) : 0;
  return static_cast<size_t>(std::clamp<int64_t>(largest, 0, kCap));
}

// The plan SQLite makes for a statement, one line per step.
Result<std::vector<std::string>> plan(StatementCache& stmts, std::string_view sql) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(std::string("EXPLAIN QUERY PLAN ") + std::string(sql)));
  std::vector<std::string> steps;
  while (true) {
    ARBO_TRY_ASSIGN(auto row, query.Next());
    if (!row) return steps;
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail; the columns before it are step
    // numbers that SnapshotFits does not compare.
    steps.push_back(query.Text(3));
  }
}

// A count of rows read with room for rows written later in the command.
size_t withRoom(int64_t count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  // For 800 rows this gives 800 + 100 + 64 = 964 places, and an empty table still gets 64.
  return n + n / 8 + 64;
}

}  // namespace

Result<bool> SnapshotFits(StatementCache& stmts) {
  ARBO_TRY_ASSIGN(auto schema, stmts.Run("SELECT type, name, tbl_name, sql FROM sqlite_schema"));
  const std::array<std::array<std::string_view, 4>, 4> expected{{
      {"table", "nodes", "nodes", stored(kCreateNodes)},
      {"index", "sqlite_autoindex_nodes_1", "nodes", ""},
      {"table", "links", "links", stored(kCreateLinks)},
      {"index", "sqlite_autoindex_links_1", "links", ""},
  }};
  size_t matched = 0;
  while (true) {
    ARBO_TRY_ASSIGN(auto row, schema.Next());
    if (!row) break;
    std::array<std::string, 4> got{schema.Text(0), schema.Text(1), schema.Text(2), schema.Text(3)};
    auto same = [&](const std::array<std::string_view, 4>& e) {
      return std::equal(e.begin(), e.end(), got.begin());
    };
    // The entries may come in any order. Names of tables and indexes are unique in a schema, so
    // four matches are four different entries, while an additional index, trigger or view matches
    // none and ends the check.
    if (std::none_of(expected.begin(), expected.end(), same)) return false;
    ++matched;
  }
  if (matched != expected.size()) return false;

  // The snapshot gives parents by link_id and children by destination identifier, which is the
  // order these two plans visit the links. Under another plan SQLite could answer in another
  // order, so the snapshot would not agree with it.
  ARBO_TRY_ASSIGN(auto parents, plan(stmts, kParentsQuery));
  ARBO_TRY_ASSIGN(auto children, plan(stmts, kChildrenQuery));
  const std::vector<std::string> byRow{"SCAN links",
                                       "SEARCH nodes USING INTEGER PRIMARY KEY (rowid=?)"};
  const std::vector<std::string> byIndex{
      "SEARCH links USING COVERING INDEX sqlite_autoindex_links_1 (origin_id=?)",
      "SEARCH nodes USING INTEGER PRIMARY KEY (rowid=?)"};
  return parents == byRow && children == byIndex;
}

// There are three outcomes: a snapshot, an error when a statement fails or rows come out of order,
// and null when the data cannot be held in the packed form, as with a text that is too long, a
// link end that is not an integer or a link_id out of range.
Result<std::unique_ptr<Snapshot>> Snapshot::Read(StatementCache& stmts) {
  std::unique_ptr<Snapshot> s(new Snapshot());
  // Room for every row at once, and for some written later: growing by
  // steps would touch fresh memory at every step, and touching memory is
  // what a load costs most (room never used is never touched).
  ARBO_TRY_ASSIGN(auto nodeCount, largestRowID(stmts, "nodes"));
  ARBO_TRY_ASSIGN(auto linkCount, largestRowID(stmts, "links"));
  s->rows_.reserve(withRoom(nodeCount));
  {
    ARBO_TRY_ASSIGN(auto nodes, stmts.Run("SELECT " ARBO_NODE_COLUMNS " FROM nodes"));
    while (true) {
      ARBO_TRY_ASSIGN(auto row, nodes.Next());
      if (!row) break;
      // The texts are copied here, while the query still stands on the row. A row with wrong
      // column types is stored too, marked as not valid; only the length of a text makes storedRow
      // refuse.
      if (!s->storedRow(viewNodeRow(nodes), s->rows_.emplace_back())) return nullptr;
    }
  }
  // A full scan of a rowid table comes in rowid order.
  if (!std::is_sorted(s->rows_.begin(), s->rows_.end(),
                      [](const Row& a, const Row& b) { return a.id < b.id; })) {
    // Every binary search over rows_ and ids_ depends on this order, so it is checked rather than
    // assumed.
    return Fail("nodes read out of identifier order");
  }

  // Every stored node is numbered, by ascending identifier; identifiers
  // that links name without a stored node (only in a damaged file) are
  // numbered among them once all links are read.
  s->ids_.reserve(s->rows_.size());
  for (const Row& r : s->rows_) s->ids_.push_back(r.id);
  // With ids_ holding 3, 7 and 9, identifier 7 gives number 1 and identifier 8 gives kNone.
  auto numberOf = [&](int64_t id) {
    auto it = std::lower_bound(s->ids_.begin(), s->ids_.end(), id);
    return it != s->ids_.end() && *it == id ? static_cast<uint32_t>(it - s->ids_.begin()) : kNone;
  };
  std::vector<DanglingLink> dangling;
  // The links as read, until the indexes by number are made of them.
  std::vector<Link> read;
  read.reserve(linkCount);
  {
    ARBO_TRY_ASSIGN(auto links, stmts.Run("SELECT link_id, origin_id, dest_id FROM links"));
    int64_t previous = INT64_MIN;
    while (true) {
      ARBO_TRY_ASSIGN(auto row, links.Next());
      if (!row) break;
      // A value of another type than integer equals no node identifier.
      if (links.Type(1) != SQLITE_INTEGER || links.Type(2) != SQLITE_INTEGER) return nullptr;
      const int64_t id = links.Int64(0);
      // A full scan of a rowid table comes in rowid order.
      if (id <= previous) return Fail("links read out of identifier order");
      // Link keeps the identifier in 32 bits, so the range is checked before the cast below.
      if (id < 0 || id > kLargestLinkID) return nullptr;
      previous = id;
      const int64_t origin = links.Int64(1);
      const int64_t dest = links.Int64(2);
      const uint32_t o = numberOf(origin);
      const uint32_t d = numberOf(dest);
      // read.size() is the position the link takes in the next statement, so this has to come
      // before the push_back.
      if (o == kNone || d == kNone) dangling.push_back(DanglingLink{read.size(), origin, dest});
      read.push_back(Link{static_cast<uint32_t>(id), o, d});
    }
  }
  // This changes the numbers, so it must run before buildIndexes lays out its arrays by them.
  if (!dangling.empty()) s->numberDangling(read, dangling);
  s->namesUnstored_ = !dangling.empty();

  s->linkCount_ = read.size();
  // The links were read in ascending order, so the last one is the largest. AddLink accepts only
  // identifiers above this value.
  s->largest_ = read.empty() ? 0 : read.back().id;
  s->buildIndexes(read);
  return s;
}

// Gives numbers to identifiers that only links name, keeping all numbers in identifier order. With
// ids_ 3, 7, 9 and a link from 7 to 8, the merged list is 3, 7, 8, 9: node 9 moves from number 2
// to 3, and 8 takes number 2.
void Snapshot::numberDangling(std::vector<Link>& links, const std::vector<DanglingLink>& dangling) {
  auto stored = [&](int64_t id) { return std::binary_search(ids_.begin(), ids_.end(), id); };
  std::vector<int64_t> extra;
  for (const DanglingLink& d : dangling) {
    if (!stored(d.origin)) extra.push_back(d.origin);
    if (!stored(d.dest)) extra.push_back(d.dest);
  }
  std::sort(extra.begin(), extra.end());
  extra.erase(std::unique(extra.begin(), extra.end()), extra.end());

  // Both lists are ascending; their merge numbers everything anew.
  std::vector<int64_t> merged;
  merged.reserve(ids_.size() + extra.size());
  std::vector<uint32_t> renumbered(ids_.size());
  size_t e = 0;
  for (size_t i = 0; i < ids_.size(); ++i) {
    while (e < extra.size() && extra[e] < ids_[i]) merged.push_back(extra[e++]);
    // The size before the push is the new number of the node that had number i.
    renumbered[i] = static_cast<uint32_t>(merged.size());
    merged.push_back(ids_[i]);
  }
  while (e < extra.size()) merged.push_back(extra[e++]);
  for (Link& l : links) {
    if (l.origin != kNone) l.origin = renumbered[l.origin];
    if (l.dest != kNone) l.dest = renumbered[l.dest];
  }
  ids_ = std::move(merged);
  // Find now searches the merged list, so both ends resolve; an end that was stored gets the
  // number it was just given again.
  for (const DanglingLink& d : dangling) {
    links[d.link].origin = Find(d.origin);
    links[d.link].dest = Find(d.dest);
  }
}

// Copies two texts side by side into the last block and returns where the first begins; the second
// follows after the first one's kept size. Blocks are never resized, so pointers given out earlier
// stay good when a new block is added.
const char* Snapshot::keep(std::string_view first, std::string_view second) {
  constexpr size_t kBlock = 64 * 1024;
  const size_t firstSize = multitree::Text::KeptSize(first.size());
  const size_t size = firstSize + multitree::Text::KeptSize(second.size());
  auto& blocks = texts_->blocks;
  // A rest that is too small is left unused. A pair that needs 70000 bytes gets a block of exactly
  // that size, and the next pair then starts a new block of 65536.
  if (blocks.empty() || size > lastBlockSize_ - lastBlockUsed_) {
    lastBlockSize_ = std::max(kBlock, size);
    blocks.push_back(std::make_unique_for_overwrite<char[]>(lastBlockSize_));
    lastBlockUsed_ = 0;
  }
  char* at = blocks.back().get() + lastBlockUsed_;
  multitree::Text::Keep(first, at);
  multitree::Text::Keep(second, at + firstSize);
  lastBlockUsed_ += size;
  return at;
}

bool Snapshot::storedRow(const NodeRowView& view, Row& out) {
  // The lengths are checked before keep, so a refused row takes no room in the blocks.
  if (view.name.size() > kLongestText || view.alias.size() > kLongestText) return false;
  out = Row::Pack(view, keep(view.name, view.alias));
  return true;
}

// Finds a row by binary search. A deleted row is still in place but counts as absent, and
// rows_.size() stands for not found.
size_t Snapshot::rowIndex(int64_t id) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                             [](const Row& r, int64_t v) { return r.id < v; });
  if (it == rows_.end() || it->id != id || it->deleted) return rows_.size();
  return static_cast<size_t>(it - rows_.begin());
}

Snapshot::Row* Snapshot::mutableRow(int64_t id) {
  const size_t at = rowIndex(id);
  return at == rows_.size() ? nullptr : &rows_[at];
}

// The pointer leads into rows_, so it holds only until AddRow inserts a row or FreeRows is called.
const Snapshot::Row* Snapshot::RowOf(int64_t id) const {
  const size_t at = rowIndex(id);
  return at == rows_.size() ? nullptr : &rows_[at];
}

// A node is a root when no link names it as destination. A link counts even if its origin has no
// stored row, whereas ParentIDs leaves such origins out.
std::vector<const Snapshot::Row*> Snapshot::Roots() const {
  auto named = [&](uint32_t number) {
    bool any = false;
    forEachParent(number, [&](uint32_t, int64_t) { any = true; });
    return any;
  };
  std::vector<const Row*> out;
  // The identifiers read and the rows both come by ascending identifier;
  // rows inserted since are numbered only when a link added names them.
  size_t n = 0;
  for (const Row& r : rows_) {
    if (r.deleted) continue;
    while (n < ids_.size() && ids_[n] < r.id) ++n;
    // With ids_ 3, 7 and rows 3, 5, 7, the walk waits at 7 while row 5 is looked up by Find, and
    // then matches row 7.
    const uint32_t number =
        n < ids_.size() && ids_[n] == r.id ? static_cast<uint32_t>(n) : Find(r.id);
    if (number == kNone || !named(number)) out.push_back(&r);
  }
  return out;
}

std::vector<uint32_t> Snapshot::RowPositionsByNumber() const {
  std::vector<uint32_t> out(size(), kNone);
  // The identifiers read and the rows both come by ascending identifier.
  size_t r = 0;
  for (uint32_t n = 0; n < ids_.size(); ++n) {
    while (r < rows_.size() && rows_[r].id < ids_[n]) ++r;
    if (r < rows_.size() && rows_[r].id == ids_[n] && !rows_[r].deleted) {
      out[n] = static_cast<uint32_t>(r);
    }
  }
  // Numbers past ids_ were given in the order links named the nodes, not by identifier, so a joint
  // walk is impossible and each one is searched for.
  for (uint32_t n = static_cast<uint32_t>(ids_.size()); n < size(); ++n) {
    if (const Row* row = RowOf(ID(n))) out[n] = static_cast<uint32_t>(row - rows_.data());
  }
  return out;
}

bool Snapshot::AddRow(const NodeRowView& view) {
  Row row;
  if (!storedRow(view, row)) return false;
  auto it = std::lower_bound(rows_.begin(), rows_.end(), view.id,
                             [](const Row& r, int64_t v) { return r.id < v; });
  if (it != rows_.end() && it->id == view.id) {
    *it = row;  // the identifier of a row deleted before, given again
    return true;
  }
  // Inserting keeps rows_ sorted but shifts the rows behind it, so row pointers and positions
  // taken earlier, such as those from RowPositionsByNumber, no longer hold.
  rows_.insert(it, row);
  return true;
}

// Only marks the row, so the other rows keep their positions. The links of the node are not
// touched; DeleteNode removes those.
void Snapshot::DeleteRow(int64_t id) {
  if (Row* row = mutableRow(id)) row->deleted = true;
}

bool Snapshot::SetCompleted(int64_t id, std::optional<int64_t> time) {
  Row* row = mutableRow(id);
  if (row == nullptr || !row->valid) return false;
  row->hasCompleted = time.has_value();
  // hasCompleted alone tells whether there is a time, so a node completed at time 0 differs from
  // an open one.
  row->completed = time.value_or(0);
  return true;
}

bool Snapshot::SetName(int64_t id, const std::string& name) {
  Row* row = mutableRow(id);
  if (row == nullptr || !row->valid || name.size() > kLongestText) return false;
  // Name and alias lie together behind one pointer, so a new name needs a fresh copy of both. The
  // old pair stays in its block, where the alias can be read while it is copied.
  row->texts = keep(name, row->Alias());
  row->nameSize = static_cast<uint32_t>(name.size());
  return true;
}

bool Snapshot::SetAlias(int64_t id, const std::string& alias) {
  Row* row = mutableRow(id);
  if (row == nullptr || !row->valid || alias.size() > kLongestText) return false;
  row->texts = keep(row->Name(), alias);
  row->aliasSize = static_cast<uint32_t>(alias.size());
  return true;
}

namespace {

// Empties each container and gives its memory back (assigning {} would keep
// the room).
template <typename... C>
void release(C&... containers) {
  ((containers = C()), ...);
}

}  // namespace

// Afterwards Find gives kNone for every identifier, and Alone answers true for any node. Call this
// only when no more questions about links will follow.
void Snapshot::FreeLinks() {
  release(ids_, addedIDs_, addedNumbers_, parentStart_, parents_, parentLinks_, childStart_,
          children_, addedParents_, addedChildren_);
}

// The text blocks are not released here, so pointers to kept texts outlive the rows.
void Snapshot::FreeRows() { release(rows_); }

uint32_t Snapshot::Find(int64_t id) const {
  auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (it != ids_.end() && *it == id) return static_cast<uint32_t>(it - ids_.begin());
  auto added = addedNumbers_.find(id);
  return added == addedNumbers_.end() ? kNone : added->second;
}

// A new number goes after all existing ones, so the arrays built from the file stay correct.
// Numbers then stop following identifiers: with ids_ 3 and 7, a node 5 named later gets number 2.
uint32_t Snapshot::numberFor(int64_t id) {
  uint32_t number = Find(id);
  if (number != kNone) return number;
  addedIDs_.push_back(id);
  addedNumbers_.emplace(id, size() - 1);
  return size() - 1;
}

void Snapshot::buildIndexes(const std::vector<Link>& links) {
  const uint32_t n = size();
  auto starts = [&](auto key, std::vector<uint32_t>& start) {
    // Counts the links per number and sums the counts into start positions. For three nodes and
    // destinations 2, 0, 2 the counts 0, 1, 0, 2 become 0, 1, 1, 3: number 0 owns position 0,
    // number 1 owns nothing, and number 2 owns positions 1 and 2.
    start.assign(n + 1, 0);
    for (const Link& l : links) ++start[key(l) + 1];
    for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  };
  // By destination in the order read, which is link_id order.
  starts([](const Link& l) { return l.dest; }, parentStart_);
  parents_.resize(links.size());
  parentLinks_.resize(links.size());
  {
    // One write position per node, moved on with each link placed; parentStart_ itself must stay
    // unchanged for the readers.
    std::vector<uint32_t> next(parentStart_.begin(), parentStart_.end() - 1);
    for (const Link& l : links) {
      const uint32_t k = next[l.dest]++;
      parents_[k] = l.origin;
      parentLinks_[k] = l.id;
    }
  }
  // By origin, taking the destinations in ascending number, which is
  // ascending identifier.
  starts([](const Link& l) { return l.origin; }, childStart_);
  children_.resize(links.size());
  std::vector<uint32_t> next(childStart_.begin(), childStart_.end() - 1);
  // Appending the destinations in ascending order leaves the children of each origin sorted
  // without a sort. It reads parents_ and parentStart_, so the index by destination has to be
  // complete first.
  for (uint32_t d = 0; d < n; ++d) {
    for (uint32_t k = parentStart_[d]; k < parentStart_[d + 1]; ++k)
      children_[next[parents_[k]]++] = d;
  }
}

template <typename F>
void Snapshot::forEachParent(uint32_t number, F f) const {
  // A node numbered after the load has no range in the arrays and is found only in addedParents_.
  // The same test covers arrays emptied by FreeLinks.
  if (number + 1 < parentStart_.size()) {
    for (uint32_t k = parentStart_[number]; k < parentStart_[number + 1]; ++k) {
      // kNone marks a deleted link whose place is kept, so the remaining links stay in link_id
      // order.
      if (parents_[k] != kNone) f(parents_[k], parentLinks_[k]);
    }
  }
  // Links added come after every link read: their identifiers are larger.
  if (auto it = addedParents_.find(number); it != addedParents_.end()) {
    for (const Added& a : it->second) f(a.other, a.id);
  }
}

template <typename F>
void Snapshot::forEachChild(uint32_t number, F f) const {
  static const std::vector<Added> none;
  auto it = addedChildren_.find(number);
  const std::vector<Added>& added = it == addedChildren_.end() ? none : it->second;
  // The links read and the links added, each by ascending destination,
  // merged.
  const bool read = number + 1 < childStart_.size();
  uint32_t k = read ? childStart_[number] : 0;
  const uint32_t end = read ? childStart_[number + 1] : 0;
  size_t a = 0;
  while (k < end || a < added.size()) {
    // Deleted entries are skipped first, since kNone has no identifier to compare. The merge
    // compares identifiers, not numbers: if 3 and 7 were read as numbers 0 and 1 and 5 was added
    // as number 2, f gets 0, 2, 1.
    if (k < end && children_[k] == kNone) {
      ++k;
    } else if (a == added.size() || (k < end && ID(children_[k]) <= ID(added[a].other))) {
      f(children_[k++]);
    } else {
      f(added[a++].other);
    }
  }
}

void Snapshot::Parents(uint32_t number, std::vector<uint32_t>& out) const {
  out.clear();
  forEachParent(number, [&](uint32_t origin, int64_t) { out.push_back(origin); });
}

void Snapshot::Children(uint32_t number, std::vector<uint32_t>& out) const {
  out.clear();
  forEachChild(number, [&](uint32_t dest) { out.push_back(dest); });
}

// True when no other stored node is linked to this one in either direction. A link to itself does
// not count, nor does a neighbour whose row is deleted or absent.
bool Snapshot::Alone(int64_t id) const {
  const uint32_t number = Find(id);
  if (number == kNone) return true;
  bool linked = false;
  auto other = [&](uint32_t n) {
    if (n != number && RowOf(ID(n)) != nullptr) linked = true;
  };
  forEachParent(number, [&](uint32_t origin, int64_t) { other(origin); });
  forEachChild(number, other);
  return !linked;
}

// Tells whether an open node has only completed children once one child is left out. With child 4
// completed and child 6 open, leaving out 6 gives true and leaving out 4 gives false. If no stored
// child remains, the answer is false.
bool Snapshot::CompletesWithout(int64_t id, int64_t without) const {
  const Row* row = RowOf(id);
  const uint32_t number = Find(id);
  if (row == nullptr || row->hasCompleted || number == kNone) return false;
  bool any = false;
  bool all = true;
  forEachChild(number, [&](uint32_t n) {
    const int64_t child = ID(n);
    const Row* r = RowOf(child);
    if (child == without || r == nullptr) return;
    any = true;
    all = all && r->hasCompleted;
  });
  return any && all;
}

std::vector<int64_t> Snapshot::ParentIDs(int64_t id) const {
  std::vector<int64_t> out;
  const uint32_t number = Find(id);
  if (number == kNone) return out;
  forEachParent(number, [&](uint32_t origin, int64_t) {
    if (RowOf(ID(origin)) != nullptr) out.push_back(ID(origin));
  });
  return out;
}

// Lists the links into the node by link_id, then the links out of it by ascending destination
// identifier.
std::vector<int64_t> Snapshot::LinksOf(uint32_t number) const {
  std::vector<int64_t> out;
  forEachParent(number, [&](uint32_t, int64_t id) { out.push_back(id); });
  forEachChild(number, [&](uint32_t dest) {
    // A link to itself is listed once. The link's identifier is kept with
    // its destination's parents.
    if (dest == number) return;
    forEachParent(dest, [&](uint32_t origin, int64_t id) {
      if (origin == number) out.push_back(id);
    });
  });
  return out;
}

bool Snapshot::AddLink(int64_t id, int64_t origin, int64_t dest) {
  // Refusing anything not above largest_ lets the link be appended to its destination's parents
  // without breaking link_id order. With largest_ at 12, identifier 12 is refused and 13 accepted.
  // A refusal comes before any change.
  if (id <= largest_ || id > kLargestLinkID) return false;
  largest_ = id;
  if (RowOf(origin) == nullptr || RowOf(dest) == nullptr) namesUnstored_ = true;
  const uint32_t o = numberFor(origin);
  const uint32_t d = numberFor(dest);
  ++linkCount_;
  addedParents_[d].push_back(Added{o, static_cast<uint32_t>(id)});
  std::vector<Added>& children = addedChildren_[o];
  // The list must stay sorted by destination identifier, because forEachChild merges it with the
  // links read.
  auto at = std::upper_bound(children.begin(), children.end(), ID(d),
                             [&](int64_t v, const Added& other) { return v < ID(other.other); });
  children.insert(at, Added{d, static_cast<uint32_t>(id)});
  return true;
}

// Removes the link from both directions, which must agree. In the arrays it is overwritten with
// kNone, since closing the gap would shift the start of every later node; in the added lists it is
// erased.
void Snapshot::deleteLink(uint32_t o, uint32_t d) {
  if (o + 1 < childStart_.size()) {
    for (uint32_t k = childStart_[o]; k < childStart_[o + 1]; ++k) {
      if (children_[k] == d) children_[k] = kNone;
    }
  }
  if (d + 1 < parentStart_.size()) {
    for (uint32_t k = parentStart_[d]; k < parentStart_[d + 1]; ++k) {
      if (parents_[k] == o) parents_[k] = kNone;
    }
  }
  if (auto it = addedChildren_.find(o); it != addedChildren_.end()) {
    std::erase_if(it->second, [&](const Added& a) { return a.other == d; });
  }
  if (auto it = addedParents_.find(d); it != addedParents_.end()) {
    std::erase_if(it->second, [&](const Added& a) { return a.other == o; });
  }
}

void Snapshot::DeleteLink(int64_t origin, int64_t dest) {
  const uint32_t o = Find(origin);
  const uint32_t d = Find(dest);
  if (o == kNone || d == kNone) return;
  deleteLink(o, d);
}

void Snapshot::DeleteNode(uint32_t number) {
  std::vector<uint32_t> parents, children;
  // The neighbours are copied out first, because deleteLink changes the very lists the walks go
  // through. A link to itself is in both copies, and its second deletion finds nothing.
  Parents(number, parents);
  Children(number, children);
  for (uint32_t p : parents) deleteLink(p, number);
  for (uint32_t c : children) deleteLink(number, c);
}

}  // namespace db
