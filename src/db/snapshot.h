// Both tables of the file in memory, read inside a transaction, from which
// the graph loader answers the questions it would otherwise ask SQLite for
// every node: which nodes the parent and the child query give for a node,
// and the node's row.
//
// The loader's queries give their rows in an order that SQLite's plan for
// them decides: the parent query scans links in link_id order, the child
// query walks the unique index on (origin_id, dest_id) and so gives the
// children by ascending dest_id. A snapshot answers in those same orders.
// Those orders hold only for the schema this program writes and the plans
// SQLite makes for it; SnapshotFits tells whether a connection's file and
// SQLite are such, and the loader asks query by query when they are not.
//
// The links know identifiers only, not whether a node with the identifier
// is stored: the queries' joins leave out a link whose other end is no
// stored node, and the loader, which looks up the rows, does the same.
//
// Every stored node and every identifier that a link names has a number:
// its position in ascending identifier order for those read, and the next
// free number for those that links added later name. A snapshot stays valid while the
// connection changes nothing but what it is told of (the writes below that
// mirror its own), and no other connection commits; its owner drops it
// otherwise, and when a transaction that it followed rolls back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/error.h"
#include "db/rows.h"
#include "db/statement.h"
#include "multitree/node.h"

namespace db {

// The graph loader's queries for the parents and for the children of a node.
inline constexpr std::string_view kParentsQuery =
    "SELECT " ARBO_NODE_COLUMNS
    " FROM nodes LEFT JOIN links ON node_id = origin_id WHERE dest_id = ?";
inline constexpr std::string_view kChildrenQuery =
    "SELECT " ARBO_NODE_COLUMNS
    " FROM nodes LEFT JOIN links ON node_id = dest_id WHERE origin_id = ?";

// Whether the file's schema is exactly the one this program writes (no other
// table, index or trigger, no planner statistics) and SQLite plans the parent
// and child queries as described above.
[[nodiscard]] Result<bool> SnapshotFits(StatementCache& stmts);

class Snapshot {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Reads both tables. No snapshot (nullptr) when a name or alias is longer
  // than kLongestText, a link's identifier is not in [0, kLargestLinkID],
  // or a link row has an end that is not an integer: such a link names no node at that end, yet
  // SQLite still counts it at its other end (deleting that node deletes it, and that node is no
  // root), which the snapshot's numbering cannot hold.
  [[nodiscard]] static Result<std::unique_ptr<Snapshot>> Read(StatementCache& stmts);

  // The longest name or alias a snapshot holds (SQLite's own limit on a
  // text is lower unless built otherwise); a file with a longer one gets no
  // snapshot.
  static constexpr size_t kLongestText = (size_t{1} << 30) - 1;

  // The largest link identifier a snapshot holds; a file whose links are
  // numbered past it (only by choice: SQLite counts up from 1) gets none.
  static constexpr int64_t kLargestLinkID = UINT32_MAX;

  // A row of the nodes table, its texts kept in the snapshot in the form a
  // graph's names view (multitree::Text::Keep): the name, then the alias.
  struct Row {
    int64_t id;
    int64_t created;
    int64_t completed;  // when hasCompleted
    const char* texts;
    uint32_t nameSize : 30;
    uint32_t hasCompleted : 1;
    uint32_t valid : 1;  // holds values the schema allows
    uint32_t aliasSize : 31;
    uint32_t deleted : 1;  // deleted since it was read

    // The row packed, its texts kept at `texts` (the name's kept form, then
    // the alias's) and their sizes at most kLongestText; and unpacked, its
    // texts viewing those kept forms. The one place that lists the packed
    // fields.
    static Row Pack(const NodeRowView& view, const char* texts) {
      return Row{.id = view.id,
                 .created = view.created,
                 .completed = view.completed.value_or(0),
                 .texts = texts,
                 .nameSize = static_cast<uint32_t>(view.name.size()),
                 .hasCompleted = view.completed.has_value(),
                 .valid = view.valid,
                 .aliasSize = static_cast<uint32_t>(view.alias.size()),
                 .deleted = false};
    }
    KeptNodeRow Unpack() const {
      return KeptNodeRow{.id = id,
                         .name = multitree::Text::View(NameKept()),
                         .alias = multitree::Text::View(AliasKept()),
                         .created = created,
                         .completed = Completed(),
                         .valid = valid != 0};
    }

    // The kept forms of the name and the alias; nullptr for an empty one.
    const char* NameKept() const { return nameSize == 0 ? nullptr : texts; }
    const char* AliasKept() const {
      return aliasSize == 0 ? nullptr : texts + multitree::Text::KeptSize(nameSize);
    }
    std::string_view Name() const { return multitree::Text::View(NameKept()).view(); }
    std::string_view Alias() const { return multitree::Text::View(AliasKept()).view(); }
    std::optional<int64_t> Completed() const {
      return hasCompleted ? std::optional(completed) : std::nullopt;
    }
    // The row as a query reads it, its texts still in the snapshot.
    NodeRowView View() const { return ConvertRow<std::string_view>(Unpack()); }
  };
  // A snapshot holds a row per stored node: its size is most of a
  // snapshot's.
  static_assert(sizeof(Row) == 40);

  // The row of the node with the identifier; nullptr when there is none.
  const Row* RowOf(int64_t id) const;
  // Calls f with every row, by ascending identifier: the rows of "SELECT *
  // FROM nodes ORDER BY node_id".
  template <typename F>
  void ForEachRow(F f) const {
    for (const Row& row : rows_) {
      if (!row.deleted) f(row);
    }
  }
  // The rows of the nodes that no link names as destination, by ascending
  // identifier: the rows of "SELECT * FROM nodes WHERE node_id NOT IN
  // (SELECT dest_id FROM links)", in the order of its scan of nodes.
  std::vector<const Row*> Roots() const;
  // The position among the rows (RowAt) of each numbered identifier's row,
  // by number (kNone where no node has it): found for all at once, in one
  // pass. A position holds while no row is added.
  std::vector<uint32_t> RowPositionsByNumber() const;
  const Row& RowAt(uint32_t position) const { return rows_[position]; }

  // Whether a link may name an identifier that no stored node has: a node
  // stored later can take that identifier and comes with the link. Only a
  // file changed by other means holds such a link; once one was seen, this
  // stays true until the snapshot is read again.
  bool NamesUnstored() const { return namesUnstored_; }

  // The owner of every text that the rows point to. A text never changes
  // or moves once kept, and lives as long as this owner: a graph that views
  // its names in place keeps it alive (multitree::keepAlive).
  std::shared_ptr<const void> Texts() const { return texts_; }

  // The number of identifiers numbered (every stored node's, every one a
  // link names); their numbers are below it.
  uint32_t size() const { return static_cast<uint32_t>(ids_.size() + addedIDs_.size()); }
  // The number of links read and added, deleted ones included.
  size_t LinkCount() const { return linkCount_; }
  // The number of rows read and added, deleted ones included.
  size_t RowCount() const { return rows_.size(); }
  // The number of the identifier; kNone when it has none.
  uint32_t Find(int64_t id) const;
  int64_t ID(uint32_t number) const {
    return number < ids_.size() ? ids_[number] : addedIDs_[number - ids_.size()];
  }

  // The identifiers that links name as parents of the identifier, in
  // link_id order; as its children, by ascending identifier. Deleted links
  // are left out.
  void Parents(uint32_t number, std::vector<uint32_t>& out) const;
  void Children(uint32_t number, std::vector<uint32_t>& out) const;

  // Whether the graph of the identifier's node is the node alone: no link
  // joins it to a stored node other than itself.
  bool Alone(int64_t id) const;
  // Whether the node is not completed while every stored child of it other
  // than `without` is, and it has such a child: it disagrees with its
  // children once `without` is no longer one of them.
  bool CompletesWithout(int64_t id, int64_t without) const;
  // The identifiers of the stored parents of the identifier's node.
  std::vector<int64_t> ParentIDs(int64_t id) const;

  // The identifiers of every link that names the identifier at either end
  // (the links that deleting its row deletes with it), each once.
  std::vector<int64_t> LinksOf(uint32_t number) const;

  // Mirror writes of the transaction. A link inserted, with the identifier
  // SQLite gave it; false when that identifier is not larger than every one
  // seen or larger than kLargestLinkID (which leaves the snapshot unchanged,
  // to be dropped). The links
  // from origin to dest deleted. A node's row deleted: every link that
  // names it goes.
  [[nodiscard]] bool AddLink(int64_t id, int64_t origin, int64_t dest);
  void DeleteLink(int64_t origin, int64_t dest);
  void DeleteNode(uint32_t number);
  // Mirror writes to the nodes table: a row inserted, as read back; a row
  // deleted; a row's completion time, name or alias set. A row that the
  // snapshot does not hold, or that holds values the schema does not allow,
  // is not changed, nor is a text stored that is longer than kLongestText:
  // false, to be dropped.
  [[nodiscard]] bool AddRow(const NodeRowView& row);
  void DeleteRow(int64_t id);
  [[nodiscard]] bool SetCompleted(int64_t id, std::optional<int64_t> time);
  [[nodiscard]] bool SetName(int64_t id, const std::string& name);
  [[nodiscard]] bool SetAlias(int64_t id, const std::string& alias);

  // For a snapshot taken from its owner for one last load, which frees it as
  // it goes: FreeLinks frees the links and the numbers (only RowOf, the
  // rows and Texts answer after it), FreeRows the rows too (only Texts is
  // left).
  void FreeLinks();
  void FreeRows();

 private:
  struct Link {
    uint32_t id;
    uint32_t origin;  // numbers
    uint32_t dest;
  };

  // A link read whose end (or ends) no stored node has.
  struct DanglingLink {
    size_t link;
    int64_t origin, dest;
  };

  Snapshot() = default;
  // Numbers the identifiers that links name without a stored node among
  // the others, and the ends of those links.
  void numberDangling(std::vector<Link>& links, const std::vector<DanglingLink>& dangling);
  void buildIndexes(const std::vector<Link>& links);
  uint32_t numberFor(int64_t id);
  // Calls f(origin, link identifier) for every link that names the number
  // as destination, in link_id order; f(destination) for every link that
  // names it as origin, by ascending destination. Deleted links are left
  // out.
  template <typename F>
  void forEachParent(uint32_t number, F f) const;
  template <typename F>
  void forEachChild(uint32_t number, F f) const;
  void deleteLink(uint32_t origin, uint32_t dest);

  // The position of the row with the identifier, or rows_.size().
  size_t rowIndex(int64_t id) const;
  Row* mutableRow(int64_t id);
  // The row with its texts kept; false when a text is too long to hold.
  [[nodiscard]] bool storedRow(const NodeRowView& row, Row& out);
  // A copy of the texts, one after the other, in the snapshot's blocks of
  // texts, where they stay put.
  const char* keep(std::string_view first, std::string_view second);

  std::vector<Row> rows_;  // read, then inserted: by ascending node_id
  struct TextBlocks {
    std::vector<std::unique_ptr<char[]>> blocks;
  };
  std::shared_ptr<TextBlocks> texts_ = std::make_shared<TextBlocks>();
  size_t lastBlockSize_ = 0;
  size_t lastBlockUsed_ = 0;
  std::vector<int64_t> ids_;       // stored or named by a link when read: ascending
  std::vector<int64_t> addedIDs_;  // named first by added links, in that order
  std::unordered_map<int64_t, uint32_t> addedNumbers_;  // their numbers, by identifier
  int64_t largest_ = 0;                                 // the largest link_id seen
  size_t linkCount_ = 0;  // links read and added, deleted ones included
  bool namesUnstored_ = false;
  // The links read, by number: number i's parents are parents_[k] for k in
  // [parentStart_[i], parentStart_[i + 1]), in link_id order, the links'
  // identifiers parentLinks_[k]; its children are children_[k] for k in
  // [childStart_[i], childStart_[i + 1]), by ascending identifier. A deleted
  // link's two entries hold kNone.
  std::vector<uint32_t> parentStart_, parents_;
  std::vector<uint32_t> parentLinks_;
  std::vector<uint32_t> childStart_, children_;
  // The links added, by number: its parents with the links' identifiers in
  // link_id order, its children by ascending identifier. A deleted one is
  // erased.
  struct Added {
    uint32_t other;  // the number at the link's other end
    uint32_t id;
  };
  std::unordered_map<uint32_t, std::vector<Added>> addedParents_, addedChildren_;
};

// FillNode with the texts viewed where the snapshot keeps them instead of
// copied, for a node whose graph keeps them alive (Snapshot::Texts()).
inline void ViewNode(multitree::Node& node, const Snapshot::Row& row) {
  FillNode(node, row.Unpack());
}

}  // namespace db
