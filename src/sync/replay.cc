/*
 * Turns an ordered run of operations into the merged state, with a refusal for those that cannot
 * take effect where they stand. Replayer applies one operation at a time: it finds the nodes by
 * identifier through the State's hash index, changes them, and then settles completion upwards
 * through the parents. Links are mirrored in the children and parents lists, and each node counts
 * its open children, so every change must keep all three in step. Nodes are appended and marked
 * dead but not erased, which keeps their positions valid as links. The outcome depends on the
 * order, so callers must pass operations sorted by Before.
 */
#include "sync/replay.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "multitree/validate.h"

namespace syncing {

using Kind = db::SyncOp::Kind;

// Ties on the clock fall to the replica and then to its sequence number, so devices with the same
// operations sort them alike: 5 from "a" comes before 5 from "b", and both before 6 from "a".
bool Before(const HeldOp& a, const HeldOp& b) {
  if (a.op.lamport != b.op.lamport) return a.op.lamport < b.op.lamport;
  if (a.replica != b.replica) return a.replica < b.replica;
  return a.op.seq < b.op.seq;
}

// Strict: an operation with the place's own clock and replica is not after it.
bool After(int64_t lamport, std::string_view replica, const Position& place) {
  if (lamport != place.lamport) return lamport > place.lamport;
  return replica > place.replica;
}

// Probes linearly from the low bits of the hash and returns the slot holding gid, or the empty one
// where it would go. The mask needs a table whose size is a power of two and not zero, and the
// loop ends only because Reserve leaves empty slots. The upper hash bits kept as a tag spare most
// string comparisons.
size_t State::slot(std::string_view gid, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  size_t i = hash & mask;
  while (slots_[i].node >= 0 && (slots_[i].hash != tag || nodes[slots_[i].node].gid != gid)) {
    i = (i + 1) & mask;
  }
  return i;
}

// The node last made under the identifier, alive or removed, or -1 if there was none. Refusals use
// it to name nodes that are gone.
int State::Latest(std::string_view gid) const {
  if (slots_.empty()) return -1;
  return slots_[slot(gid, std::hash<std::string_view>()(gid))].node;
}

int State::Find(std::string_view gid) const {
  const int n = Latest(gid);
  return n >= 0 && nodes[n].alive ? n : -1;
}

void State::Reserve(size_t count) {
  // At most half full.
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  if (size <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  // Rebuilt from the old slots and not from nodes, since a slot already points at the latest of
  // several nodes with one identifier.
  for (const Slot& s : old) {
    if (s.node < 0) continue;
    const size_t hash = std::hash<std::string_view>()(nodes[s.node].gid);
    slots_[slot(nodes[s.node].gid, hash)] = s;
  }
}

void State::Index(int n) {
  // Room is made before the probe, which would otherwise run on a table that is empty or due to
  // move.
  Reserve(indexed_ + 1);
  const size_t hash = std::hash<std::string_view>()(nodes[n].gid);
  Slot& at = slots_[slot(nodes[n].gid, hash)];
  // indexed_ counts identifiers, not nodes: one made again reuses its slot, which then points at
  // the new node.
  if (at.node < 0) ++indexed_;
  at = Slot{static_cast<uint32_t>(hash >> 32), n};
}

// The slots are not compared directly, because their layout depends on how the table grew; what
// each identifier resolves to is compared instead.
bool State::operator==(const State& other) const {
  if (nodes != other.nodes || byAlias != other.byAlias || indexed_ != other.indexed_) return false;
  for (const auto& node : nodes) {
    if (Latest(node.gid) != other.Latest(node.gid)) return false;
  }
  return true;
}

namespace {

// Every node below n, once each, in pre-order.
std::vector<int> descendants(const State& s, int n) {
  std::vector<int> out;
  std::vector<std::pair<int, size_t>> stack{{n, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const auto& children = s.nodes[node].children;
    if (next == children.size()) {
      stack.pop_back();
      continue;
    }
    // next must advance before the push, which may move the stack's storage and leave both
    // references dangling.
    const int c = children[next++];
    out.push_back(c);
    stack.push_back({c, 0});
  }
  return out;
}

// n and every node above it.
std::unordered_set<int> ancestorsAndSelf(const State& s, int n) {
  std::unordered_set<int> seen{n};
  std::vector<int> todo{n};
  while (!todo.empty()) {
    const int x = todo.back();
    todo.pop_back();
    for (int p : s.nodes[x].parents) {
      if (seen.insert(p).second) todo.push_back(p);
    }
  }
  return seen;
}

}  // namespace

// Applies operations to a state it does not own; the state and the refusals must outlive it. held_
// points at the operation in hand, so that refuse can record its replica and sequence number.
class Replayer {
 public:
  Replayer(State& s, std::vector<Refusal>& refusals) : s_(s), refusals_(refusals) {}

  void Apply(const HeldOp& held) {
    held_ = &held;
    const auto& op = held.op;
    switch (op.kind) {
      case Kind::Day:
        // A day or task already alive is left as it is, so creating it twice has no effect. Both
        // kinds must carry a time, which is read unchecked.
        if (s_.Find(op.node) < 0) create(op.node, op.node, *op.time);
        return;
      case Kind::New:
        // A removed node made again under its identifier is an undo of its
        // removal: it comes back, as a day does.
        if (s_.Find(op.node) < 0) create(op.node, op.text, *op.time);
        return;
      case Kind::Remove:
        remove(op.set);
        return;
      default:
        break;
    }
    // The remaining kinds all act on op.node, which must be alive; otherwise the operation is
    // dropped with a refusal.
    const int n = s_.Find(op.node);
    if (n < 0) {
      if (op.kind == Kind::Link && s_.Find(op.dest) >= 0 && s_.Latest(op.node) >= 0) {
        // A task put under a node removed meanwhile.
        const auto& d = s_.nodes[s_.Find(op.dest)];
        refuse(fmt::format("\"{}\" not put under \"{}\", removed: it stays {}", d.name,
                           s_.nodes[s_.Latest(op.node)].name,
                           d.parents.empty() ? "at the top" : "under its other parents"));
        return;
      }
      lost(op.node);
      return;
    }
    auto& node = s_.nodes[n];
    switch (op.kind) {
      case Kind::Name:
        // As locally: a day keeps its date for a name (another device's
        // file may say otherwise).
        if (multitree::IsDateName(node.gid)) {
          refuse(fmt::format("rename to \"{}\" of \"{}\": date nodes cannot be renamed", op.text,
                             node.name));
          break;
        }
        node.name = op.text;
        break;
      case Kind::Alias: {
        auto it = s_.byAlias.find(op.text);
        // The node earlier in the order keeps a contested alias. The later one ends with no alias
        // at all, losing also the one it had before.
        if (it != s_.byAlias.end() && it->second != n) {
          refuse(fmt::format("alias \"{}\" of \"{}\": \"{}\" has it", op.text, node.name,
                             s_.nodes[it->second].name));
          setAlias(n, "");
        } else {
          setAlias(n, op.text);
        }
        break;
      }
      case Kind::Unalias:
        setAlias(n, "");
        break;
      case Kind::Check:
      case Kind::Uncheck:
        check(n, op.kind == Kind::Check ? op.time : std::nullopt);
        break;
      case Kind::State:
        // Unlike a check, this sets the one node and leaves those below it alone. settle may then
        // overrule it: a time given to a node with an open child is cleared again.
        setCompleted(n, op.time);
        settle(n);
        settleParents(n);
        break;
      case Kind::Link:
      case Kind::Unlink: {
        const int d = s_.Find(op.dest);
        if (d < 0) {
          lost(op.dest);
          return;
        }
        if (op.kind == Kind::Link) {
          link(n, d);
        } else {
          unlink(n, d);
        }
        break;
      }
      default:
        break;
    }
  }

 private:
  void refuse(std::string line) {
    refusals_.push_back(Refusal{std::string(held_->replica), held_->op.seq, std::move(line)});
  }

  // The operation names a node removed (or never known here).
  void lost(const std::string& gid) {
    const auto& op = held_->op;
    std::string what;
    switch (op.kind) {
      case Kind::Name:
        what = fmt::format("rename to \"{}\"", op.text);
        break;
      case Kind::Alias:
      case Kind::Unalias:
        what = "alias change";
        break;
      case Kind::Check:
      case Kind::Uncheck:
      case Kind::State:
        what = "completion change";
        break;
      default:
        what = "link change";
        break;
    }
    const int known = s_.Latest(gid);
    if (known < 0) {
      refuse(fmt::format("{} of an unknown node dropped", what));
    } else {
      refuse(fmt::format("{} of \"{}\" dropped: it was removed", what, s_.nodes[known].name));
    }
  }

  // Always appends, also for an identifier used before: a task removed at position 3 may return at
  // position 7, without its old alias and links, and Latest then gives 7. The append may move the
  // nodes, so no reference to one may be held across it.
  void create(const std::string& gid, const std::string& name, int64_t created) {
    State::Node node;
    node.gid = gid;
    node.name = name;
    node.created = created;
    s_.nodes.push_back(std::move(node));
    s_.Index(static_cast<int>(s_.nodes.size()) - 1);
  }

  void setAlias(int n, const std::string& alias) {
    auto& node = s_.nodes[n];
    // The old alias goes first, so setting the same one again still leaves it in byAlias. As
    // remove clears aliases too, byAlias leads only to living nodes.
    if (!node.alias.empty()) s_.byAlias.erase(node.alias);
    node.alias = alias;
    if (!alias.empty()) s_.byAlias[alias] = n;
  }

  // Judges n against its children; when it changes, its parents too.
  void settle(int n) {
    std::vector<int> todo{n};
    while (!todo.empty()) {
      const int x = todo.back();
      todo.pop_back();
      auto& node = s_.nodes[x];
      // A node without children keeps the completion it was given; with children, it is completed
      // exactly when none of them is open.
      if (node.children.empty()) continue;
      const bool all = node.open == 0;
      bool changed = false;
      if (all && !node.completed) {
        setCompleted(x, lastCompleted(node.children));
        changed = true;
      } else if (!all && node.completed) {
        setCompleted(x, std::nullopt);
        changed = true;
      }
      if (changed) {
        // Only a change can affect the parents, so the climb stops where nothing changed. Pushing
        // in reverse makes them come off the stack in list order.
        for (auto p = node.parents.rbegin(); p != node.parents.rend(); ++p) todo.push_back(*p);
      }
    }
  }

  // The latest completion of the children, all completed: the time a
  // parent that becomes completed takes, whatever the order of its lists.
  // A local command takes that of its first child as loaded; when a check
  // completes the last open child, that is mostly the child just checked.
  std::optional<int64_t> lastCompleted(const std::vector<int>& children) const {
    std::optional<int64_t> last;
    // An empty optional sorts below any time, so children completed at 10 and 12 give 12.
    for (int c : children) last = std::max(last, s_.nodes[c].completed);
    return last;
  }

  // Sets the node's completion, keeping its parents' counts of open
  // children.
  void setCompleted(int n, std::optional<int64_t> time) {
    auto& node = s_.nodes[n];
    const bool was = node.completed.has_value();
    node.completed = time;
    // Moving a completion from 10 to 12 leaves the node completed, so the parents' counts stay;
    // only a switch between open and completed moves them by one.
    if (was == time.has_value()) return;
    for (int p : node.parents) s_.nodes[p].open += was ? 1 : -1;
  }

  void settleParents(int n) {
    const auto parents = s_.nodes[n].parents;
    for (int p : parents) settle(p);
  }

  // Gives the node and everything below it the same time, overwriting times already there. All are
  // set before any parent is judged, so that none is settled on a half-changed subtree.
  void check(int n, std::optional<int64_t> time) {
    const auto below = descendants(s_, n);
    std::unordered_set<int> set(below.begin(), below.end());
    set.insert(n);
    setCompleted(n, time);
    for (int d : below) setCompleted(d, time);
    settleParents(n);
    for (int d : below) {
      // A node below may also hang under a parent outside the subtree, which has to be judged as
      // well. Parents inside it already agree with their children.
      for (int p : s_.nodes[d].parents) {
        if (set.count(p) == 0) settle(p);
      }
    }
  }

  void link(int o, int d) {
    const std::string why = JudgeLink(s_, o, d);
    // Tells this case apart by JudgeLink's exact text, so the two strings must change together.
    if (why == "link already exists") return;  // the same intent twice
    if (!why.empty()) {
      refuse(
          fmt::format("link of \"{}\" under \"{}\": {}", s_.nodes[d].name, s_.nodes[o].name, why));
      return;
    }
    s_.nodes[o].children.push_back(d);
    s_.nodes[d].parents.push_back(o);
    if (!s_.nodes[d].completed) ++s_.nodes[o].open;
    // An open child reopens a completed origin, and a completed child completes an origin that had
    // no other open ones.
    settle(o);
  }

  void unlink(int o, int d) {
    auto& children = s_.nodes[o].children;
    auto it = std::find(children.begin(), children.end(), d);
    if (it == children.end()) return;  // gone already
    children.erase(it);
    auto& parents = s_.nodes[d].parents;
    // Erased without a check, relying on the two lists mirroring each other.
    parents.erase(std::find(parents.begin(), parents.end(), o));
    if (!s_.nodes[d].completed) --s_.nodes[o].open;
    // Taking away the last open child can complete the origin; if no child is left, it keeps the
    // completion it has.
    settle(o);
  }

  void remove(const std::vector<std::string>& gids) {
    std::unordered_set<int> set;
    for (const auto& gid : gids) {
      const int n = s_.Find(gid);
      // Nodes already removed are skipped without a refusal, so two replicas may remove the same
      // one.
      if (n >= 0) set.insert(n);
    }
    // A day keeps the tasks given to it meanwhile, and so stays.
    for (const auto& gid : gids) {
      const int n = s_.Find(gid);
      if (n < 0 || !multitree::IsDateName(s_.nodes[n].gid)) continue;
      const auto& children = s_.nodes[n].children;
      if (std::any_of(children.begin(), children.end(), [&](int c) { return set.count(c) == 0; })) {
        set.erase(n);
        refuse(fmt::format("day {} kept: it holds tasks given to it meanwhile", s_.nodes[n].name));
      }
    }
    // Iteration over the hash set has no fixed order, and refusals are written along the way;
    // sorting makes their order the same everywhere.
    std::vector<int> order(set.begin(), set.end());
    std::sort(order.begin(), order.end());
    std::vector<int> survivors;  // parents left, to judge again
    for (int n : order) {
      auto& node = s_.nodes[n];
      for (int c : node.children) {
        // Links between two removed nodes need no unhooking, since each clears its own lists.
        if (set.count(c) != 0) continue;
        auto& parents = s_.nodes[c].parents;
        parents.erase(std::find(parents.begin(), parents.end(), n));
        refuse(fmt::format("\"{}\" lost its parent \"{}\", removed: it stays {}", s_.nodes[c].name,
                           node.name, parents.empty() ? "at the top" : "under its other parents"));
      }
      for (int p : node.parents) {
        if (set.count(p) != 0) continue;
        auto& children = s_.nodes[p].children;
        children.erase(std::find(children.begin(), children.end(), n));
        if (!node.completed) --s_.nodes[p].open;
        survivors.push_back(p);
      }
      node.children.clear();
      node.parents.clear();
      node.open = 0;
      setAlias(n, "");
      // The node stays in nodes with its name, for Latest and for later refusals that mention it.
      node.alive = false;
    }
    // Parents are judged once all removals are done and the counts final: one that loses two open
    // children and keeps a completed one becomes completed, with that child's time.
    for (int p : survivors) {
      if (s_.nodes[p].alive) settle(p);
    }
  }

  State& s_;
  std::vector<Refusal>& refusals_;
  const HeldOp* held_ = nullptr;
};

// Says why d may not go under o, or returns an empty text when it may. It changes nothing; link
// acts on the answer.
std::string JudgeLink(const State& s, int o, int d) {
  const auto& dest = s.nodes[d];
  // The lists mirror each other; a destination's parents are the shorter.
  if (std::find(dest.parents.begin(), dest.parents.end(), o) != dest.parents.end()) {
    return "link already exists";
  }
  if (multitree::IsDateName(dest.name)) return "cannot unroot date node";
  // Nothing reaches a node on its own, and it reaches nothing.
  if (dest.parents.empty() && dest.children.empty() && o != d) return {};
  const auto below = descendants(s, d);
  if (o == d || std::find(below.begin(), below.end(), o) != below.end()) {
    return "cycles are not allowed";
  }
  // A diamond: a node at or above the origin already reaches the
  // destination or a node below it.
  const auto above = ancestorsAndSelf(s, o);
  std::vector<int> todo{d};
  todo.insert(todo.end(), below.begin(), below.end());
  std::unordered_set<int> seen(todo.begin(), todo.end());
  while (!todo.empty()) {
    const int x = todo.back();
    todo.pop_back();
    for (int p : s.nodes[x].parents) {
      if (above.count(p) != 0) return "diamonds are not allowed";
      if (seen.insert(p).second) todo.push_back(p);
    }
  }
  return {};
}

void Replay(std::span<const HeldOp> ordered, State& state, std::vector<Refusal>& refusals) {
  // Half the operations is a guess at how many create nodes; Index grows the table if it falls
  // short. The state need not be empty, so a run can continue from an earlier one.
  state.Reserve(state.nodes.size() + ordered.size() / 2);
  Replayer r(state, refusals);
  for (const auto& held : ordered) r.Apply(held);
}

// Applies operations singly, with the same Replayer as Replay. It keeps references to both
// arguments, which must outlive it.
Replaying::Replaying(State& state, std::vector<Refusal>& refusals)
    : replayer_(std::make_unique<Replayer>(state, refusals)) {}
// Defined here, where Replayer is complete, as unique_ptr needs in order to delete it.
Replaying::~Replaying() = default;
void Replaying::Apply(const HeldOp& op) { replayer_->Apply(op); }

}  // namespace syncing
