// Tasks and date nodes in memory, as a multitree.
//
// A Node lists both its parents and its children; the two lists always mirror
// each other (B is among A's children exactly when A is among B's parents).
// Identity is by ID everywhere: two Node objects with the same ID count as the
// same node in every membership test, search and copy.
//
// Ownership. Nodes live in an Arena, which owns every node of a connected
// graph; a connected graph lives and dies as one structure. Nodes refer to each
// other with plain Node* pointers, valid as long as the graph is alive. A
// NodeRef is a handle on one node that keeps its whole graph alive; hand
// NodeRefs across subsystem boundaries and keep them while using the graph.
// When a link joins two nodes of different arenas, the smaller arena moves its
// nodes into the larger one and keeps it alive from then on, so every NodeRef
// into either graph stays valid and the joined graph is freed as one. The
// room of the nodes' lists comes from their arena, and a graph builder may
// let names view texts that the arena keeps alive (keepAlive). Copies
// (Copy, DeepCopy, Tree) live in arenas of their own and share nothing with
// their source.
//
// Links enter and leave a graph only through LinkNodes and UnlinkNodes
// (link.h), which keep the multitree rules.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "multitree/draw_context.h"
#include "multitree/error.h"
#include "multitree/text.h"

namespace multitree {

class Arena;
class Node;

// A link from nodes[first] to nodes[second] of a list of nodes known by
// position.
using IndexLink = std::pair<uint32_t, uint32_t>;

// One stored link, as the storage layer reads it. Graphs in memory hold no
// Link records: there a link is an entry in each endpoint's list.
struct Link {
  int64_t ID = 0;
  int64_t OriginID = 0;  // the parent
  int64_t DestID = 0;    // the child
};

// Status of a task, derived on demand and never stored.
enum TaskStatus : int {
  TaskStatusCompleted = 0,
  TaskStatusInProgress = 1,
  TaskStatusInactive = 2,
};

// The state a depth-first search reports with each node it reaches.
enum SearchState : int {
  SearchStateWhite = 0,  // not reached before in this search
  SearchStateGray = 1,   // entered, exploration not finished (on the current path)
  SearchStateBlack = 2,  // exploration finished
};

// Calling the stop function ends the search or walk in progress: the visitor
// is not called again.
using StopFunc = std::function<void()>;
using SearchVisitor = std::function<void(Node* node, SearchState state, const StopFunc& stop)>;
using WalkVisitor = std::function<void(Node* node, const StopFunc& stop)>;

// A handle on a node that keeps the node's whole graph alive. An empty
// NodeRef stands for "no node".
class NodeRef {
 public:
  NodeRef() = default;

  // A handle on a node of a graph that is alive (held by some other handle).
  explicit NodeRef(Node* node);

  Node* get() const { return node_; }
  Node* operator->() const { return node_; }
  Node& operator*() const { return *node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  std::shared_ptr<Arena> arena_;
  Node* node_ = nullptr;
};

// A node's parents or children: an array of node pointers whose room lives
// in the node's arena, read like a const std::vector<Node*> (and converted
// to one when a caller wants a copy of its own). Only the model changes it.
class NodeList {
 public:
  using value_type = Node*;
  using const_iterator = Node* const*;
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  NodeList() = default;
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  Node* const* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Node* operator[](size_t i) const { return data_[i]; }
  Node* front() const { return data_[0]; }
  Node* back() const { return data_[size_ - 1]; }
  operator std::vector<Node*>() const { return {begin(), end()}; }

 private:
  friend class Node;
  friend void appendLink(Node* origin, Node* dest);
  friend void reserveLinks(Node* node, size_t parents, size_t children);
  friend void appendLinks(std::span<Node* const> nodes, std::span<const IndexLink> links);
  friend ::multitree::Status UnlinkNodes(Node* origin, Node* dest);
  friend void SortChildrenByName(Node& node);
  friend NodeRef copyGraph(const Node& start);
  friend std::vector<NodeRef> CopyWithLineage(std::span<const NodeRef> nodes);

  // Room for at least n entries, taken from the arena when there is not
  // enough; the entries kept.
  void reserve(Arena& arena, size_t n);
  void push_back(Arena& arena, Node* n);
  // Replaces the entries with the given ones.
  void assign(Arena& arena, std::span<Node* const> nodes);
  // Removes the entry at position i, the others keeping their order.
  void erase(size_t i);
  void clear() { size_ = 0; }

  Node** data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// Makes a fresh node in a graph of its own: the given ID and name, everything
// else empty. It is a root and a leaf, not completed, without alias.
NodeRef NewNode(int64_t id, std::string name);

// A node's columns: all that a node is besides its links. A row of the
// storage's nodes table holds exactly these, and a copy of a node carries
// them over. A new column is a field here (and in the storage's rows,
// db/rows.h).
struct NodeRecord {
  int64_t ID = 0;
  Text Name;
  Text Alias;  // empty: the node has no alias
  int64_t Created = 0;
  std::optional<int64_t> Completed;  // absent while not completed
};

class Node : public NodeRecord {
 public:
  // The node's columns; assigning them changes no link.
  const NodeRecord& Record() const { return *this; }
  NodeRecord& Record() { return *this; }

  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() = default;

  // ---- The node itself (node.cc) ----

  // The node's own lists, in the order the links were added. Read only.
  const NodeList& Children() const { return children_; }
  const NodeList& Parents() const { return parents_; }
  bool IsRoot() const { return parents_.empty(); }
  bool IsLeaf() const { return children_.empty(); }
  bool HasParents() const { return !parents_.empty(); }
  bool HasChildren() const { return !children_.empty(); }
  bool HasChild(const Node& n) const;   // by ID
  bool HasParent(const Node& n) const;  // by ID

  // A new node with the same fields and no links, in a graph of its own.
  NodeRef Copy() const;

  // A new, unlinked node named so, with this graph's nextID(). It lives in
  // this node's arena until it is linked.
  Node* New(std::string name) const;

  // Makes a fresh node with the given ID and name in this node's arena, not
  // linked to anything. For builders (the storage loader) that add many
  // nodes to one graph.
  Node* NewInArena(int64_t id, std::string name) const;

  // ---- Walks and searches (traverse.cc) ----

  // Directed depth-first search from this node along child links.
  void DepthFirstSearch(const SearchVisitor& visitor) const;
  // Depth-first search along parent and child links (parents first).
  void DepthFirstSearchUndirected(const SearchVisitor& visitor) const;
  // Pre-order walks along child links and along parent links.
  void TraverseDescendants(const WalkVisitor& visitor) const;
  void TraverseAncestors(const WalkVisitor& visitor) const;

  std::vector<Node*> Descendants() const;  // walk order, this node excluded
  std::vector<Node*> Ancestors() const;    // walk order, this node excluded
  std::vector<Node*> Leaves() const;       // ascending ID
  std::vector<Node*> Roots() const;        // ascending ID
  std::vector<Node*> All() const;          // whole connected graph, ascending ID
  std::vector<Node*> LeavesAll() const;    // ascending ID
  std::vector<Node*> RootsAll() const;     // ascending ID

  Node* Get(int64_t id) const;  // nullptr when none
  Node* GetByName(std::string_view name) const;
  Node* GetByAlias(std::string_view alias) const;

  // The copy of this node inside a new copy of its whole connected graph.
  NodeRef DeepCopy() const;
  // A copy of this node as the root of a tree of copies of its descendants.
  NodeRef Tree() const;
  // 1 more than the largest ID of the connected graph (largest taken as 0
  // when no ID is positive).
  int64_t nextID() const;

  // ---- Status (status.cc) ----

  bool IsCompleted() const { return Completed.has_value(); }
  bool IsInProgress() const;
  bool IsInactive() const;
  TaskStatus Status() const;
  // The completion time; absent when not completed.
  std::optional<std::chrono::sys_seconds> TimeCompleted() const;
  // Whether completed within the 24 hours that begin offset_hours after
  // midnight UTC of the date named by `date` (a date name).
  bool IsCompletedOnDate(std::string_view date, int64_t offset_hours) const;
  // No parents and a date name.
  bool IsDateNode() const;

  // ---- Text forms (repr.cc) ----
  // Each draws with the run's today, colour and escaping (draw_context.h).

  // The node's line, without a line break.
  [[nodiscard]] std::string String(const DrawContext& ctx) const;
  // The node and all its descendants, one line each, in child-list order.
  [[nodiscard]] std::string StringTree(const DrawContext& ctx) const;
  // StringTree handed to `write` piece by piece as it is drawn, each piece
  // whole lines, so that no more than a piece is held at a time.
  void DrawTree(const DrawContext& ctx, const std::function<void(std::string_view)>& write) const;
  // The node between its parents and children, identifiers only.
  [[nodiscard]] std::string StringNeighbors(const DrawContext& ctx) const;

 private:
  friend class Arena;
  friend class NodeRef;
  friend void appendLink(Node* origin, Node* dest);
  friend void reserveLinks(Node* node, size_t parents, size_t children);
  friend void keepAlive(Node& node, std::shared_ptr<const void> owner);
  friend void appendLinks(std::span<Node* const> nodes, std::span<const IndexLink> links);
  friend bool sameGraph(const Node& a, const Node& b);
  friend ::multitree::Status UnlinkNodes(Node* origin, Node* dest);
  friend void SortChildrenByName(Node& node);
  friend NodeRef copyGraph(const Node& start);
  friend std::vector<NodeRef> CopyWithLineage(std::span<const NodeRef> nodes);

  Node() = default;

  Arena* arena_ = nullptr;
  NodeList parents_;
  NodeList children_;
};

// Copies of the nodes, in their order, in one new graph that holds them with
// copies of their ancestors and descendants and nothing else. Each copy's own
// lists, its ancestors' parent lists and its descendants' child lists are
// those of the source, in order; any other list keeps only its entries that
// were copied (an ancestor's other children are left out). So each copy's
// line, status and roots are its source's (String, Strings), and a caller
// may let a large graph go and keep, for the lines of a few of its nodes,
// what those lines depend on.
[[nodiscard]] std::vector<NodeRef> CopyWithLineage(std::span<const NodeRef> nodes);

// A loaded graph holds a node per stored node of its part of the file.
static_assert(sizeof(Node) <= 88);

// The nodes that the walks along child or parent links (TraverseDescendants,
// TraverseAncestors and the collections made with them, and the drawing's
// walks) have visited on this thread so far: tests count work with it.
int64_t WalkSteps();
// The nodes alive on this thread (made and not yet freed with their
// graph), and the most that were alive at once since ResetNodesAlivePeak
// (or since the thread began): tests bound the graphs an operation holds
// at once with them.
int64_t NodesAlive();
int64_t NodesAlivePeak();
void ResetNodesAlivePeak();
// Counts one node visited by a walk of the model's own that does not go
// through the walks above.
void CountWalkStep();

// The line of each node, in order, as String gives it. The nodes share the
// walks up to their roots: the lines of every node of a graph take time in
// proportion to the graph, where String for each would walk each one's
// ancestors again.
[[nodiscard]] std::vector<std::string> Strings(const DrawContext& ctx,
                                               const std::vector<NodeRef>& nodes);

// The line of each node as Strings gives it, followed by where the node
// sits: " in " and its parent tasks, each its name, a space and its label
// ("Plan trip (3)", "Trip (8:trip)"), then " on " and its days, each its
// date alone ("2027-01-04"); each kind joined by ", ", in SortedParents'
// order (sort.h). A parent's label, or a day's date, has the colour its own
// line gives it; names are never bold and pass through escaping as the
// line's do. A root has nothing after its line. So two nodes of the same
// name under different parents never share a line:
//   [ ] Pack (5) in Plan trip (3) on 2027-01-04
//   [ ] Pack (9) in Move house (7)
[[nodiscard]] std::vector<std::string> StringsWithParents(const DrawContext& ctx,
                                                          const std::vector<NodeRef>& nodes);
// StringsWithParents handed to `line` one line at a time, in order, so that
// no more than a line is held at once.
void EachStringWithParents(const DrawContext& ctx, const std::vector<NodeRef>& nodes,
                           const std::function<void(std::string_view)>& line);

// The status of each node, in order, as the boxes of Strings show it, the
// nodes sharing the walks down to what is completed.
[[nodiscard]] std::vector<TaskStatus> Statuses(const std::vector<NodeRef>& nodes);

// The text of a status: "completed", "in progress" or "inactive". Any other
// value is a fatal internal error.
std::string_view String(TaskStatus status);

// Whether some element of the list has n's ID (scanning from the front).
bool nodesInclude(const std::vector<Node*>& list, const Node& n);
bool nodesIncludeIn(std::span<Node* const> list, const Node& n);
template <std::same_as<NodeList> List>  // a node's own list, without a copy
bool nodesInclude(const List& list, const Node& n) {
  return nodesIncludeIn(list, n);
}

// The list without its first element that has n's ID; "node was not found"
// when there is none.
[[nodiscard]] Result<std::vector<Node*>> removeNode(const std::vector<Node*>& list, const Node& n);

// Appends dest to origin's children and then origin to dest's parents,
// joining the two arenas when they differ. No rule is checked: only the link
// rules, the copies and the builders of checked graphs call this.
void appendLink(Node* origin, Node* dest);

// Whether the two nodes live in one graph (one arena), whose lists the
// model's own steps made and keep mirrored.
bool sameGraph(const Node& a, const Node& b);

// Keeps owner alive as long as the node's graph lives: the texts that the
// graph's Names and Aliases view (Text::View) live in it.
void keepAlive(Node& node, std::shared_ptr<const void> owner);

// Makes room for the given numbers of parents and children, for a builder
// that knows them before it appends the links.
void reserveLinks(Node* node, size_t parents, size_t children);
// Appends every link, in order, as appendLink would, to nodes that were
// made in one graph and have no links yet; no rule is checked. Each list
// takes exactly the room it needs, cut from one block: for a builder of a
// checked graph.
void appendLinks(std::span<Node* const> nodes, std::span<const IndexLink> links);

}  // namespace multitree
