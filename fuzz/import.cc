// Fuzzes the outline reader: any byte string read as an outline either gives
// exactly the trees that a reference reading of the rules gives, or fails
// with the reference's message for the first offending line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "multitree/import.h"
#include "multitree/node.h"

namespace {

// One node as the reference expects it, in line order: its name, its
// identifier and its parent's identifier within its tree (0 for a root).
struct Expected {
  std::string name;
  int64_t id;
  int64_t parent;
};

struct Reference {
  std::vector<std::vector<Expected>> trees;  // each in line order
  std::string error;                         // empty on success
};

constexpr size_t kMaxLine = 65535;  // bytes before the line feed

Reference readReference(std::string_view text) {
  Reference ref;
  struct Open {
    size_t indent;
    int64_t id;
  };
  std::vector<Open> stack;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    const bool last = nl == std::string_view::npos;
    std::string_view line = text.substr(start, (last ? text.size() : nl) - start);
    start = last ? text.size() : nl + 1;
    ++number;
    if (line.size() > kMaxLine) {
      ref.trees.clear();
      ref.error = "line " + std::to_string(number) + ": line too long";
      return ref;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t indent = line.find_first_not_of("\t ");
    if (indent == std::string_view::npos) continue;
    std::string_view name = line.substr(indent);
    if (auto bad = fuzz::NameErrorRef(name)) {
      ref.trees.clear();
      ref.error = "line " + std::to_string(number) + ": " + *bad;
      return ref;
    }
    while (!stack.empty() && stack.back().indent >= indent) stack.pop_back();
    if (stack.empty()) {
      ref.trees.push_back({{std::string(name), 1, 0}});
      stack.push_back({indent, 1});
    } else {
      auto& tree = ref.trees.back();
      const int64_t id = static_cast<int64_t>(tree.size()) + 1;
      tree.push_back({std::string(name), id, stack.back().id});
      stack.push_back({indent, id});
    }
  }
  return ref;
}

// The nodes of a tree in pre-order, checking each node's own record on the
// way.
void collect(const multitree::Node* n, std::vector<const multitree::Node*>& out) {
  out.push_back(n);
  fuzz::Check(n->Alias.empty() && n->Created == 0 && !n->Completed, "imported node has no extras");
  fuzz::Check(n->Parents().size() <= 1, "imported node has at most one parent");
  for (const multitree::Node* c : n->Children()) {
    fuzz::Check(c->Parents().size() == 1 && c->Parents()[0] == n, "child lists mirror parents");
    collect(c, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::AsText(data, size));
  std::istringstream in(text);
  auto got = multitree::ImportTrees(in);
  const Reference want = readReference(text);

  if (!want.error.empty()) {
    fuzz::Check(!got.has_value(), "the import fails", want.error);
    fuzz::Check(got.error().Message() == want.error, "the failure's message",
                got.error().Message());
    return 0;
  }
  fuzz::Check(got.has_value(), "the import succeeds", got ? "" : got.error().Message());
  fuzz::Check(got->size() == want.trees.size(), "one root per tree");
  for (size_t t = 0; t < want.trees.size(); ++t) {
    const multitree::NodeRef& root = (*got)[t];
    fuzz::Check(root && root->IsRoot(), "a tree's root has no parent");
    std::vector<const multitree::Node*> nodes;
    collect(root.get(), nodes);
    const auto& exp = want.trees[t];
    fuzz::Check(nodes.size() == exp.size(), "the tree has one node per line");
    for (size_t i = 0; i < exp.size(); ++i) {
      const multitree::Node* n = nodes[i];
      fuzz::Check(n->Name == exp[i].name, "the node's name is the line's text", n->Name);
      fuzz::Check(n->ID == exp[i].id, "identifiers number the tree in line order");
      const int64_t parent = n->IsRoot() ? 0 : n->Parents()[0]->ID;
      fuzz::Check(parent == exp[i].parent, "the parent is the nearest less indented line");
    }
  }
  return 0;
}
