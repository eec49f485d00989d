// The owner of the nodes of a graph. Private to the model: other subsystems
// hold NodeRefs, never arenas.
//
// Nodes are made in blocks that double in size up to a limit, so that a
// graph of one node costs one small block and a graph of thousands costs a
// few large ones, without an allocation per node. A node never moves: its
// block is owned by one arena at a time.
//
// The room of the nodes' parent and child lists comes from the arena too,
// cut from blocks of pointers: a list never gives room back (a list that
// grows takes new room twice its size, as a vector would), and the room goes
// with the arena.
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

  // Room for n node pointers, uninitialised, valid while the arena lives.
  Node** Room(size_t n);

  // Makes sure that the next Room calls, up to n pointers in all, are cut
  // from one block: for a builder that knows the lists it will make.
  void ReserveRoom(size_t n);

  // Keeps owner alive as long as this arena (or the one it moves into).
  void Keep(std::shared_ptr<const void> owner);

  // Moves every node of other into this arena. From then on other is empty
  // and keeps this arena alive, so handles that hold other stay valid.
  void Absorb(Arena& other);

  // The number of nodes made in or moved into this arena.
  size_t size() const { return count_; }

 private:
  static constexpr size_t kLargestBlock = 1024;

  // Room for `capacity` nodes, of which the first `used` are made. The rest
  // is left untouched until a node is made there.
  struct Block {
    explicit Block(size_t capacity);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;

    Node* nodes = nullptr;
    size_t capacity = 0;
    size_t used = 0;
  };

  // Blocks of list room; the last one is the one being cut from.
  struct RoomBlock {
    std::unique_ptr<Node*[]> room;
    size_t capacity = 0;
    size_t used = 0;
  };
  static constexpr size_t kSmallestRoom = 16;
  static constexpr size_t kLargestRoom = 16384;

  std::vector<Block> blocks_;  // the last one is the one being filled
  std::vector<RoomBlock> rooms_;
  std::vector<std::shared_ptr<const void>> kept_;
  size_t count_ = 0;
  std::shared_ptr<Arena> forward_;
};

}  // namespace multitree
