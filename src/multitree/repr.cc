// Text forms of nodes: the node line, the subtree drawing and the neighbour
// drawing. Colour comes from color.h; with colour off the pieces are plain.
// Today, colour and escaping are the caller's DrawContext.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alnumcmp/utf8.h"
#include "multitree/civil_date.h"
#include "multitree/color.h"
#include "multitree/display.h"
#include "multitree/node.h"
#include "multitree/sort.h"
#include "multitree/validate.h"

namespace multitree {

namespace {

constexpr std::string_view kBoxCompleted = "[x]";
constexpr std::string_view kBoxInProgress = "[~]";
constexpr std::string_view kBoxInactive = "[ ]";
// A completed node whose completion falls outside the day of the date node
// at the top of the drawing.
constexpr std::string_view kBoxOtherDay = "[*]";

// The hour of the local clock at which a date node's day begins and the
// day before it ends: work done until 04:00 still counts for the evening
// before.
constexpr int kDayStartHour = 4;

// The three-character status box of a node.
std::string_view checkbox(const Node& n) {
  if (n.IsCompleted()) return kBoxCompleted;
  if (n.IsInProgress()) return kBoxInProgress;
  return kBoxInactive;
}

// The largest character count of the texts; 0 for an empty list.
size_t longestStringRuneCount(const std::vector<std::string>& texts) {
  size_t longest = 0;
  for (const std::string& t : texts) {
    const size_t n = alnumcmp::RuneCount(t);
    if (n > longest) longest = n;
  }
  return longest;
}

// "(ID)" or "(ID:alias)", the alias as it may be displayed.
std::string idLabel(const DrawContext& ctx, const Node& n) {
  if (n.Alias.empty()) return fmt::format("({})", n.ID);
  return fmt::format("({}:{})", n.ID, Displayed(ctx, n.Alias));
}

// The node line with a given box and label colour: box and label in that
// colour, the name (as it may be displayed) bold for a root.
std::string line(const DrawContext& ctx, const Node& n, std::string_view box, Attr label_attr) {
  const std::string shown = Displayed(ctx, n.Name);
  const std::string name = n.HasParents() ? shown : Colored(ctx, Attr::Bold, shown);
  return fmt::format("{} {} {}", Colored(ctx, label_attr, box), name,
                     Colored(ctx, label_attr, idLabel(ctx, n)));
}

// Whether n is the root named as the context's today (none when it has no
// today).
bool isTodayRoot(const DrawContext& ctx, const Node& n) {
  return n.IsRoot() && !ctx.today.empty() && n.Name == ctx.today;
}

// Whether each node met so far reaches a hit, keyed by the node's address:
// open addressing with linear probing in one array, whose size is a power of
// two kept at least twice the entries. A drawing asks once or twice per node
// it meets, so this table, unlike a node-based map, costs no allocation per
// entry and one probe in memory laid out in order.
class NodeMemo {
 public:
  // The remembered answer for n, or nullptr when none is.
  const bool* Find(const Node* n) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = slot(n);; i = (i + 1) & mask()) {
      if (slots_[i].node == n) return &slots_[i].answer;
      if (slots_[i].node == nullptr) return nullptr;
    }
  }

  // Remembers the answer for n, replacing one remembered before.
  void Set(const Node* n, bool answer) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    Slot& s = place(n);
    if (s.node == nullptr) {
      s.node = n;
      ++size_;
    }
    s.answer = answer;
  }

 private:
  struct Slot {
    const Node* node = nullptr;
    bool answer = false;
  };

  size_t mask() const { return slots_.size() - 1; }

  // A multiplicative hash of the address; nodes lie a few dozen bytes
  // apart, so the low bits alone would crowd.
  size_t slot(const Node* n) const {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n));
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 32) & mask();
  }

  // The slot holding n, or the empty one where it goes.
  Slot& place(const Node* n) {
    size_t i = slot(n);
    while (slots_[i].node != nullptr && slots_[i].node != n) i = (i + 1) & mask();
    return slots_[i];
  }

  void grow() {
    std::vector<Slot> old(slots_.empty() ? kFirstSlots : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.node != nullptr) place(s.node) = s;
    }
  }

  static constexpr size_t kFirstSlots = 16;
  std::vector<Slot> slots_;
  size_t size_ = 0;
};

// Answers, for many nodes of one graph, whether walking from a node along one
// kind of link (parents or children) reaches a node that satisfies a test,
// the node itself included. Answers are remembered per node, so a whole
// drawing costs time in proportion to its size, and the walk keeps its own
// stack, so no depth of the graph can exhaust the call stack.
template <typename Hit>
class Reach {
 public:
  using Links = const NodeList& (Node::*)() const;

  Reach(Links links, Hit hit) : links_(links), hit_(hit) {}

  bool operator()(const Node* start) {
    if (const bool* known = memo_.Find(start)) return *known;
    stack_.clear();
    stack_.push_back({start, 0, hit_(*start)});
    bool result = false;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const NodeList& next = (f.node->*links_)();
      if (f.found || f.next == next.size()) {
        result = f.found;
        memo_.Set(f.node, result);
        stack_.pop_back();
        if (!stack_.empty()) stack_.back().found = stack_.back().found || result;
        continue;
      }
      const Node* m = next[f.next++];
      if (const bool* known = memo_.Find(m)) {
        f.found = *known;
        continue;
      }
      CountWalkStep();
      stack_.push_back({m, 0, hit_(*m)});
    }
    return result;
  }

 private:
  struct Frame {
    const Node* node;
    size_t next;
    bool found;
  };

  Links links_;
  Hit hit_;
  NodeMemo memo_;
  std::vector<Frame> stack_;  // kept between calls, for its room
};

}  // namespace

std::string Node::String(const DrawContext& ctx) const {
  Attr attr = Attr::Cyan;
  for (const Node* root : Roots()) {
    if (isTodayRoot(ctx, *root)) attr = Attr::Yellow;
  }
  return line(ctx, *this, checkbox(*this), attr);
}

namespace {

// The status of each node as its box shows it, the walks shared: in
// progress when, not completed itself, it reaches something completed
// along child links.
class StatusWalk {
 public:
  TaskStatus operator()(const Node* n) {
    if (n->IsCompleted()) return TaskStatusCompleted;
    return completed_from_(n) ? TaskStatusInProgress : TaskStatusInactive;
  }
  std::string_view Box(const Node* n) {
    switch ((*this)(n)) {
      case TaskStatusCompleted:
        return kBoxCompleted;
      case TaskStatusInProgress:
        return kBoxInProgress;
      default:
        return kBoxInactive;
    }
  }

 private:
  static bool completed(const Node& n) { return n.IsCompleted(); }
  Reach<bool (*)(const Node&)> completed_from_{&Node::Children, &StatusWalk::completed};
};

}  // namespace

std::vector<std::string> Strings(const DrawContext& ctx, const std::vector<NodeRef>& nodes) {
  // As String draws each: yellow when one of its roots is today's.
  Reach under_today(&Node::Parents, [&ctx](const Node& n) { return isTodayRoot(ctx, n); });
  StatusWalk status;
  std::vector<std::string> lines;
  lines.reserve(nodes.size());
  for (const NodeRef& n : nodes) {
    lines.push_back(
        line(ctx, *n, status.Box(n.get()), under_today(n.get()) ? Attr::Yellow : Attr::Cyan));
  }
  return lines;
}

std::vector<std::string> StringsWithParents(const DrawContext& ctx,
                                            const std::vector<NodeRef>& nodes) {
  std::vector<std::string> lines;
  lines.reserve(nodes.size());
  EachStringWithParents(ctx, nodes, [&lines](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

void EachStringWithParents(const DrawContext& ctx, const std::vector<NodeRef>& nodes,
                           const std::function<void(std::string_view)>& each) {
  Reach under_today(&Node::Parents, [&ctx](const Node& n) { return isTodayRoot(ctx, n); });
  auto attr = [&](const Node* n) { return under_today(n) ? Attr::Yellow : Attr::Cyan; };
  StatusWalk status;
  std::string out;
  std::string days;
  for (const NodeRef& n : nodes) {
    out = line(ctx, *n, status.Box(n.get()), attr(n.get()));
    days.clear();
    bool firstTask = true;
    for (const Node* p : SortedParents(*n)) {
      if (p->IsDateNode()) {
        days += days.empty() ? " on " : ", ";
        days += Colored(ctx, attr(p), Displayed(ctx, p->Name));
        continue;
      }
      out += firstTask ? " in " : ", ";
      firstTask = false;
      out += Displayed(ctx, p->Name);
      out += ' ';
      out += Colored(ctx, attr(p), idLabel(ctx, *p));
    }
    out += days;
    each(out);
  }
}

std::vector<TaskStatus> Statuses(const std::vector<NodeRef>& nodes) {
  StatusWalk status;
  std::vector<TaskStatus> out;
  out.reserve(nodes.size());
  for (const NodeRef& n : nodes) out.push_back(status(n.get()));
  return out;
}

std::string Node::StringTree(const DrawContext& ctx) const {
  std::string out;
  DrawTree(ctx, [&out](std::string_view piece) { out += piece; });
  return out;
}

void Node::DrawTree(const DrawContext& ctx,
                    const std::function<void(std::string_view)>& write) const {
  // A date node's view: the day runs from 04:00 on the local clock of its
  // date up to 04:00 of the next date (23 or 25 hours when the clock
  // changes).
  const std::optional<CivilDate> day = ParseDateName(Name);
  const DayWindow window = day ? LocalDayWindow(*day, kDayStartHour) : DayWindow{};
  auto on_day = [&window](const Node& n) {
    return window.start <= *n.Completed && *n.Completed < window.end;
  };

  auto today_root = [&ctx](const Node& n) { return isTodayRoot(ctx, n); };
  auto completed = [](const Node& n) { return n.IsCompleted(); };
  Reach under_today(&Node::Parents, today_root);
  Reach completed_from(&Node::Children, completed);

  // The box as checkbox gives it, with the day mark of a date-node view.
  // A node that is not completed is in progress exactly when something
  // completed is reached from it along child links.
  auto box = [&](const Node& n) {
    if (n.IsCompleted()) {
      return day && !on_day(n) ? kBoxOtherDay : kBoxCompleted;
    }
    return completed_from(&n) ? kBoxInProgress : kBoxInactive;
  };

  // Lines gather in a buffer that is handed on whenever it holds enough.
  constexpr size_t kFlushBytes = 64 * 1024;
  std::string out;
  auto draw = [&](const Node& n, std::string_view prefix) {
    out += prefix;
    out += line(ctx, n, box(n), under_today(&n) ? Attr::Yellow : Attr::Cyan);
    out += '\n';
    if (out.size() >= kFlushBytes) {
      write(out);
      out.clear();
    }
  };

  draw(*this, "");

  // Pre-order with an explicit stack. `indent` holds the prefix pieces of
  // every level above the children of the top frame; indent_lengths[i] is
  // its length before the piece of stack[i + 1] was added.
  struct Frame {
    const Node* node;
    size_t next;  // index of the next child to draw
  };
  std::vector<Frame> stack{{this, 0}};
  std::string indent;
  std::vector<size_t> indent_lengths;
  std::string prefix;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const NodeList& kids = f.node->Children();
    if (f.next == kids.size()) {
      stack.pop_back();
      if (!indent_lengths.empty()) {
        indent.resize(indent_lengths.back());
        indent_lengths.pop_back();
      }
      continue;
    }
    const Node* child = kids[f.next++];
    const bool more = f.next < kids.size();
    prefix = indent;
    prefix += more ? " ├" : " └";
    // Two middle dots mark a node that also hangs elsewhere in the graph.
    prefix += child->Parents().size() > 1 ? "··" : "──";
    draw(*child, prefix);
    indent_lengths.push_back(indent.size());
    indent += more ? " │  " : "    ";
    stack.push_back({child, 0});  // f is not used past this point
  }
  if (!out.empty()) write(out);
}

std::string Node::StringNeighbors(const DrawContext& ctx) const {
  std::vector<std::string> parent_labels;
  for (const Node* p : parents_) parent_labels.push_back(fmt::format("({})", p->ID));
  std::vector<std::string> child_labels;
  for (const Node* c : children_) child_labels.push_back(fmt::format("({})", c->ID));

  const size_t width = longestStringRuneCount(parent_labels);
  auto aligned = [width](const std::string& label) {
    return std::string(width - alnumcmp::RuneCount(label), ' ') + label;
  };

  std::string out;
  size_t column = 0;  // where the node's own label starts
  if (parent_labels.size() == 1) {
    out += aligned(parent_labels[0]) + " ──── ";
    column = width + 6;
  } else if (parent_labels.size() > 1) {
    const size_t last = parent_labels.size() - 1;
    for (size_t i = 0; i < last; ++i) {
      out += aligned(parent_labels[i]) + (i == 0 ? " ───┐\n" : " ───┤\n");
    }
    out += aligned(parent_labels[last]) + " ───┴─── ";
    column = width + 9;
  }

  const std::string own = fmt::format("({})", ID);
  out += Colored(ctx, Attr::Cyan, own);

  if (child_labels.empty()) {
    out += '\n';
  } else if (child_labels.size() == 1) {
    out += " ──── " + child_labels[0] + "\n";
  } else {
    out += " ───┬─── " + child_labels[0] + "\n";
    const std::string margin(column + alnumcmp::RuneCount(own), ' ');
    const size_t last = child_labels.size() - 1;
    for (size_t i = 1; i <= last; ++i) {
      out += margin + (i < last ? "    ├─── " : "    └─── ") + child_labels[i] + "\n";
    }
  }
  return out;
}

}  // namespace multitree
