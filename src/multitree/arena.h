// The owner of the nodes of a graph. Private to the model: other subsystems
// hold NodeRefs, never arenas.
#pragma once

#include <memory>
#include <vector>

#include "multitree/node.h"

namespace multitree {

class Arena : public std::enable_shared_from_this<Arena> {
 public:
  static std::shared_ptr<Arena> Make() { return std::make_shared<Arena>(); }

  // A fresh node owned by this arena.
  Node* Create();

  // Moves every node of other into this arena. From then on other is empty
  // and keeps this arena alive, so handles that hold other stay valid.
  void Absorb(Arena& other);

  size_t size() const { return nodes_.size(); }

 private:
  std::vector<std::unique_ptr<Node>> nodes_;
  std::shared_ptr<Arena> forward_;
};

}  // namespace multitree
