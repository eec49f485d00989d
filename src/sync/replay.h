// The merged state: every operation held, in one total order, replayed
// from the empty state.
//
// The order is the Lamport time, then the replica identifier (a replica's
// operations have rising times, so its sequence follows). Each operation
// is judged at its place by the rules of a local command: a link by the
// link rules (already there, a date node below another, a cycle, a
// diamond: the messages of multitree/link.h), an alias by its uniqueness.
// Conflicts resolve by the order: the later write wins for a name, an
// alias and the checked state; an alias another node holds leaves the
// later one without alias; a removal wins over edits of the removed node
// (they are reported as lost); a task linked meanwhile under a removed node
// stays under its other parents or at the top, and a day removed meanwhile
// given a task stays. Completion that a parent takes from its children is
// derived as a local command derives it (multitree/propagation.h), with the
// lists in replay order, so that every device derives the same times; a
// parent that becomes completed takes the latest time of its children.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/intents.h"

namespace syncing {

struct HeldOp {
  std::string_view replica;  // into a pool that outlives the replay
  db::SyncOp op;
};

// Whether a comes before b in the total order.
bool Before(const HeldOp& a, const HeldOp& b);

// A place in the total order: that of the operation of the replica at the
// Lamport time (one replica's times rise, so they name one operation).
struct Position {
  int64_t lamport = 0;
  std::string replica;

  bool operator==(const Position&) const = default;
};

// Whether the operation of the replica at the Lamport time comes after the
// place.
bool After(int64_t lamport, std::string_view replica, const Position& place);

struct State {
  struct Node {
    std::string gid;
    std::string name;
    std::string alias;  // empty: none
    int64_t created = 0;
    std::optional<int64_t> completed;
    std::vector<int> parents, children;  // indexes, in the order linked
    int open = 0;                        // children not completed
    bool alive = true;

    bool operator==(const Node&) const = default;
  };
  std::vector<Node> nodes;  // in the order created
  std::unordered_map<std::string, int> byAlias;

  // The living node of the identifier, or -1.
  int Find(std::string_view gid) const;
  // The latest node of the identifier, living or removed, or -1.
  int Latest(std::string_view gid) const;
  // Makes nodes[n] the latest node of its identifier.
  void Index(int n);
  // Room for this many identifiers in all.
  void Reserve(size_t count);

  bool operator==(const State& other) const;

 private:
  // The latest node of each identifier: an open-addressed table of node
  // indexes (-1: free) with their identifiers' hashes, keyed by the nodes'
  // own identifiers, so that no identifier is copied or allocated for it.
  struct Slot {
    uint32_t hash = 0;
    int node = -1;
  };
  std::vector<Slot> slots_;
  size_t indexed_ = 0;

  // The slot of the identifier (of that hash): its node's, or the free one
  // where it would go.
  size_t slot(std::string_view gid, size_t hash) const;
};

// An operation refused or lost, with its line of the report.
struct Refusal {
  std::string replica;
  int64_t seq = 0;
  std::string line;
};

// Applies the operations, which must be in the total order, to state.
void Replay(std::span<const HeldOp> ordered, State& state, std::vector<Refusal>& refusals);

class Replayer;

// The same, one operation at a time (each after every one applied before
// in the total order), for operations read as the replay goes.
class Replaying {
 public:
  Replaying(State& state, std::vector<Refusal>& refusals);
  ~Replaying();
  Replaying(const Replaying&) = delete;
  Replaying& operator=(const Replaying&) = delete;

  void Apply(const HeldOp& op);

 private:
  std::unique_ptr<Replayer> replayer_;
};

// The link rules' verdict on a new link origin -> dest of the state: empty
// when accepted, else the refusal.
std::string JudgeLink(const State& state, int origin, int dest);

}  // namespace syncing
