#include "multitree/node.h"

#include <algorithm>
#include <utility>

#include "multitree/arena.h"

namespace multitree {

Node* Arena::Create() {
  nodes_.push_back(std::unique_ptr<Node>(new Node()));
  Node* n = nodes_.back().get();
  n->arena_ = this;
  return n;
}

void Arena::Absorb(Arena& other) {
  nodes_.reserve(nodes_.size() + other.nodes_.size());
  for (auto& n : other.nodes_) {
    n->arena_ = this;
    nodes_.push_back(std::move(n));
  }
  other.nodes_.clear();
  other.forward_ = shared_from_this();
}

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

bool Node::HasChild(const Node& n) const { return nodesInclude(children_, n); }

bool Node::HasParent(const Node& n) const { return nodesInclude(parents_, n); }

NodeRef Node::Copy() const {
  NodeRef c = NewNode(ID, Name);
  c->Alias = Alias;
  c->Created = Created;
  c->Completed = Completed;
  return c;
}

Node* Node::New(std::string name) const { return NewInArena(nextID(), std::move(name)); }

Node* Node::NewInArena(int64_t id, std::string name) const {
  Node* n = arena_->Create();
  n->ID = id;
  n->Name = std::move(name);
  return n;
}

bool nodesInclude(const std::vector<Node*>& list, const Node& n) {
  return std::any_of(list.begin(), list.end(), [&](const Node* e) { return e->ID == n.ID; });
}

Result<std::vector<Node*>> removeNode(const std::vector<Node*>& list, const Node& n) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Node* e) { return e->ID == n.ID; });
  if (it == list.end()) return Fail("node was not found");
  std::vector<Node*> out;
  out.reserve(list.size() - 1);
  out.insert(out.end(), list.begin(), it);
  out.insert(out.end(), it + 1, list.end());
  return out;
}

void appendLink(Node* origin, Node* dest) {
  Arena* a = origin->arena_;
  Arena* b = dest->arena_;
  if (a != b) {
    if (a->size() >= b->size()) {
      a->Absorb(*b);
    } else {
      b->Absorb(*a);
    }
  }
  origin->children_.push_back(dest);
  dest->parents_.push_back(origin);
}

}  // namespace multitree
