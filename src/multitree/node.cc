/*
 * Stores nodes and their link lists in arenas, one arena for all nodes that have been linked
 * together. Nodes are built in blocks that are never resized, so their addresses hold for as long
 * as the arena keeps them, and the parent and child lists are cut from separate blocks of pointer
 * room. A NodeRef shares ownership of the arena, not of a single node. Linking nodes of two arenas
 * merges one arena into the other, which lets sameGraph compare just two pointers.
 */
#include "multitree/node.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "multitree/arena.h"

namespace multitree {

namespace {

thread_local int64_t nodesAlive = 0;
thread_local int64_t nodesAlivePeak = 0;

}  // namespace

int64_t NodesAlive() { return nodesAlive; }

int64_t NodesAlivePeak() { return nodesAlivePeak; }

// Starts a new measurement from the nodes alive now, since the peak otherwise only rises.
void ResetNodesAlivePeak() { nodesAlivePeak = nodesAlive; }

// This is raw storage: no Node exists in it until Create builds one in place.
Arena::Block::Block(size_t n)
    : nodes(static_cast<Node*>(::operator new(n * sizeof(Node), std::align_val_t(alignof(Node))))),
      capacity(n) {}

// Only the first used slots hold constructed nodes, so only those are destroyed. A moved-from
// block has a null pointer and nothing to release.
Arena::Block::~Block() {
  if (nodes == nullptr) return;
  for (size_t i = 0; i < used; ++i) nodes[i].~Node();
  nodesAlive -= static_cast<int64_t>(used);
  ::operator delete(nodes, std::align_val_t(alignof(Node)));
}

Arena::Block::Block(Block&& other) noexcept
    : nodes(std::exchange(other.nodes, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      used(std::exchange(other.used, 0)) {}

Arena::Block& Arena::Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    // The old contents move into a local whose destructor releases them at the end of this scope.
    Block gone(std::move(*this));
    nodes = std::exchange(other.nodes, nullptr);
    capacity = std::exchange(other.capacity, 0);
    used = std::exchange(other.used, 0);
  }
  return *this;
}

// Block capacities run 1, 2, 4 and so on up to kLargestBlock. A full block is left as it is and a
// new one added, so pointers to earlier nodes stay valid.
Node* Arena::Create() {
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
    size_t capacity = blocks_.empty() ? 1 : std::min(2 * blocks_.back().capacity, kLargestBlock);
    blocks_.emplace_back(capacity);
  }
  Block& b = blocks_.back();
  Node* n = new (&b.nodes[b.used]) Node();
  // Counted only after construction, so the block's destructor never meets a slot without a node.
  ++b.used;
  nodesAlivePeak = std::max(nodesAlivePeak, ++nodesAlive);
  n->arena_ = this;
  ++count_;
  return n;
}

// Cuts n adjacent, uninitialised slots from the last room block. If 10 slots are left and 20 are
// asked for, a new block is added and the 10 stay unused.
Node** Arena::Room(size_t n) {
  if (rooms_.empty() || rooms_.back().capacity - rooms_.back().used < n) {
    size_t capacity =
        rooms_.empty() ? kSmallestRoom : std::min(2 * rooms_.back().capacity, kLargestRoom);
    ReserveRoom(std::max(capacity, n));
  }
  RoomBlock& b = rooms_.back();
  Node** at = b.room.get() + b.used;
  b.used += n;
  return at;
}

// Makes sure the last block has n slots free, so that following Room calls adding up to n are cut
// from it without another allocation.
void Arena::ReserveRoom(size_t n) {
  if (n == 0) return;
  if (!rooms_.empty() && rooms_.back().capacity - rooms_.back().used >= n) return;
  rooms_.push_back(RoomBlock{std::make_unique_for_overwrite<Node*[]>(n), n, 0});
}

void Arena::Keep(std::shared_ptr<const void> owner) {
  if (std::find(kept_.begin(), kept_.end(), owner) == kept_.end())
    kept_.push_back(std::move(owner));
}

// Nodes and lists stay at their addresses; only each node's arena_ changes, so the cost grows with
// the other arena's nodes. The other arena must not be this one. NodeRefs made earlier still hold
// the emptied arena, and forward_ records where its nodes went.
void Arena::Absorb(Arena& other) {
  for (Block& b : other.blocks_) {
    for (size_t i = 0; i < b.used; ++i) b.nodes[i].arena_ = this;
  }
  // The other blocks go in front of the one being filled here, which stays
  // last.
  auto at = blocks_.empty() ? blocks_.end() : blocks_.end() - 1;
  blocks_.insert(at, std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  // Likewise the room blocks: the one being cut from here stays last.
  auto room = rooms_.empty() ? rooms_.end() : rooms_.end() - 1;
  rooms_.insert(room, std::make_move_iterator(other.rooms_.begin()),
                std::make_move_iterator(other.rooms_.end()));
  other.rooms_.clear();
  for (auto& owner : other.kept_) Keep(std::move(owner));
  other.kept_.clear();
  count_ += other.count_;
  other.blocks_.clear();
  other.count_ = 0;
  other.forward_ = shared_from_this();
}

// Needs an arena already owned by a shared_ptr, as shared_from_this demands. One NodeRef keeps
// every node of the arena alive.
NodeRef::NodeRef(Node* node) : node_(node) {
  if (node_ != nullptr) arena_ = node_->arena_->shared_from_this();
}

NodeRef NewNode(int64_t id, std::string name) {
  auto arena = Arena::Make();
  Node* n = arena->Create();
  n->ID = id;
  n->Name = std::move(name);
  return NodeRef(n);
}

bool Node::HasChild(const Node& n) const { return nodesIncludeIn(children_, n); }

bool Node::HasParent(const Node& n) const { return nodesIncludeIn(parents_, n); }

// The copy gets an arena of its own, so sameGraph is false for the two until a link joins them.
NodeRef Node::Copy() const {
  NodeRef c = NewNode(0, "");
  c->Record() = Record();
  return c;
}

Node* Node::New(std::string name) const { return NewInArena(nextID(), std::move(name)); }

// The new node has no links yet but already shares this node's arena, which owns it, so linking
// the two needs no merge.
Node* Node::NewInArena(int64_t id, std::string name) const {
  Node* n = arena_->Create();
  n->ID = id;
  n->Name = std::move(name);
  return n;
}

// Never shrinks a list. The old slots are not given back; they stay in the arena's room.
void NodeList::reserve(Arena& arena, size_t n) {
  if (n <= capacity_) return;
  Node** room = arena.Room(n);
  std::copy(begin(), end(), room);
  data_ = room;
  capacity_ = static_cast<uint32_t>(n);
}

void NodeList::push_back(Arena& arena, Node* n) {
  // Capacity grows 4, 8, 16 and so on; doubling in size_t keeps the product from wrapping at 32
  // bits.
  if (size_ == capacity_) reserve(arena, std::max<size_t>(4, 2 * size_t{size_}));
  data_[size_++] = n;
}

void NodeList::assign(Arena& arena, std::span<Node* const> nodes) {
  // With the size at 0, reserve has no old entries to copy.
  size_ = 0;
  reserve(arena, nodes.size());
  std::copy(nodes.begin(), nodes.end(), data_);
  size_ = static_cast<uint32_t>(nodes.size());
}

// Closes the gap and keeps the order: erasing 1 from [a, b, c] leaves [a, c]. The index must be
// below the size.
void NodeList::erase(size_t i) {
  std::copy(data_ + i + 1, data_ + size_, data_ + i);
  --size_;
}

bool nodesIncludeIn(std::span<Node* const> list, const Node& n) {
  return std::any_of(list.begin(), list.end(), [&](const Node* e) { return e->ID == n.ID; });
}

bool nodesInclude(const std::vector<Node*>& list, const Node& n) { return nodesIncludeIn(list, n); }

// Builds a new list and leaves the input as it was; only the first entry with the ID is dropped.
Result<std::vector<Node*>> removeNode(const std::vector<Node*>& list, const Node& n) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Node* e) { return e->ID == n.ID; });
  if (it == list.end()) return Fail("node was not found");
  std::vector<Node*> out;
  out.reserve(list.size() - 1);
  out.insert(out.end(), list.begin(), it);
  out.insert(out.end(), it + 1, list.end());
  return out;
}

// Unlinking does not split an arena, so true does not prove that a path joins the nodes.
bool sameGraph(const Node& a, const Node& b) { return a.arena_ == b.arena_; }

void keepAlive(Node& node, std::shared_ptr<const void> owner) {
  node.arena_->Keep(std::move(owner));
}

// Replaces the lists of all the given nodes, including those that no link names, which end up
// empty. The nodes must share one arena, since the room comes from the first node's.
void appendLinks(std::span<Node* const> nodes, std::span<const IndexLink> links) {
  if (nodes.empty()) return;
  // The lists' sizes are counted first, then each list's place in one block
  // of room, node after node, parents before children; then the links fill
  // their places. The counts and the places live in two arrays by
  // position, so that only they, the room and the array of nodes are
  // touched link by link: each node is touched once, in order.
  std::vector<uint32_t> parentAt(nodes.size(), 0), childAt(nodes.size(), 0);
  for (const IndexLink& l : links) {
    ++childAt[l.first];
    ++parentAt[l.second];
  }
  Arena& arena = *nodes.front()->arena_;
  // Each link fills two slots, one in a child list and one in a parent list.
  Node** room = links.empty() ? nullptr : arena.Room(2 * links.size());
  uint32_t used = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    Node* n = nodes[i];
    for (auto [list, at] :
         {std::pair(&n->parents_, &parentAt[i]), std::pair(&n->children_, &childAt[i])}) {
      const uint32_t count = *at;
      list->data_ = count == 0 ? nullptr : room + used;
      list->size_ = count;
      // Capacity equals the count, so a later push_back moves the list to new room instead of
      // writing over its neighbour.
      list->capacity_ = count;
      *at = used;
      used += count;
    }
  }
  // The arrays now hold each list's next free slot. For links (0,1) and (0,2), node 0's children
  // take slots 0 and 1, and the parents of nodes 1 and 2 take slots 2 and 3.
  for (const IndexLink& l : links) {
    room[childAt[l.first]++] = nodes[l.second];
    room[parentAt[l.second]++] = nodes[l.first];
  }
}

void reserveLinks(Node* node, size_t parents, size_t children) {
  node->parents_.reserve(*node->arena_, parents);
  node->children_.reserve(*node->arena_, children);
}

// Applies no link rules; callers check first. Both lists get their entry here, which keeps them
// mirrored.
void appendLink(Node* origin, Node* dest) {
  Arena* a = origin->arena_;
  Arena* b = dest->arena_;
  if (a != b) {
    // The smaller arena is absorbed, so joining one node to a thousand rewrites one arena_
    // pointer.
    if (a->size() >= b->size()) {
      a->Absorb(*b);
    } else {
      b->Absorb(*a);
    }
  }
  // Both now live in one arena: origin's.
  origin->children_.push_back(*origin->arena_, dest);
  dest->parents_.push_back(*origin->arena_, origin);
}

}  // namespace multitree
