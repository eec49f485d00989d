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
  };
  std::vector<Node> nodes;                     // in the order created
  std::unordered_map<std::string, int> byGid;  // the latest node of each identifier
  std::unordered_map<std::string, int> byAlias;

  // The living node of the identifier, or -1.
  int Find(const std::string& gid) const;
};

// An operation refused or lost, with its line of the report.
struct Refusal {
  std::string replica;
  int64_t seq = 0;
  std::string line;
};

// Applies the operations, which must be in the total order, to state.
void Replay(std::span<const HeldOp> ordered, State& state, std::vector<Refusal>& refusals);

// The link rules' verdict on a new link origin -> dest of the state: empty
// when accepted, else the refusal.
std::string JudgeLink(const State& state, int origin, int dest);

}  // namespace syncing
