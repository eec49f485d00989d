#include "multitree/outline.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "multitree/display.h"

namespace multitree {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

// Calls visit(node, depth) for root and every node below it, in pre-order,
// children in child-list order; stops when visit returns false. Keeps its
// own stack: no depth of the tree can exhaust the call stack.
template <typename Visit>
void preOrder(const Node& root, Visit visit) {
  std::vector<std::pair<const Node*, size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!visit(*node, depth)) return;
    const auto& children = node->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.emplace_back(*it, depth + 1);
  }
}

}  // namespace

bool OutlineCarries(std::string_view name) {
  if (!name.empty() && (name.front() == ' ' || name.front() == '\t')) return false;
  return name.find_first_of("\n\r") == std::string_view::npos;
}

const Node* FirstUncarried(const Node& root) {
  const Node* found = nullptr;
  preOrder(root, [&](const Node& n, size_t) {
    if (OutlineCarries(n.Name)) return true;
    found = &n;
    return false;
  });
  return found;
}

void WriteOutline(const DrawContext& ctx, const Node& root, std::string& out,
                  const std::function<void(std::string&)>& spill) {
  preOrder(root, [&](const Node& n, size_t depth) {
    out.append(depth, '\t');
    out += Displayed(ctx, n.Name);
    out += '\n';
    if (out.size() >= kChunkBytes) spill(out);
    return true;
  });
}

}  // namespace multitree
