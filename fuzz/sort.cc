// Fuzzes the name comparison with the stable sorts. Each input line is a
// node: optional leading digits give its ID (0 when absent, so IDs repeat),
// one space after them is skipped, and the rest is its name. Checked:
//   - both sorts return a permutation of their input, whatever the
//     comparison answers;
//   - the sort by ID is ascending and keeps equal IDs in their order;
//   - the comparison is irreflexive and asymmetric on every pair;
//   - wherever the comparison is a strict weak order on the names at hand,
//     the sort by name gives exactly what a stable insertion sort gives (so
//     it is sorted and keeps equal names in their order);
//   - sorting a node's own child list gives the same order as sorting the
//     list of those nodes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "alnumcmp/alnumcmp.h"
#include "fuzz_util.h"
#include "multitree/link.h"
#include "multitree/node.h"
#include "multitree/sort.h"

namespace {

using multitree::Node;
using multitree::NodeRef;

bool less(const Node* a, const Node* b) { return alnumcmp::Compare(a->Name, b->Name); }

bool samePermutation(std::vector<Node*> a, std::vector<Node*> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// Whether less is a strict weak order on the nodes' names: irreflexive,
// transitive, and with transitive incomparability.
bool strictWeakOrder(const std::vector<Node*>& v) {
  const size_t n = v.size();
  std::vector<std::vector<char>> lt(n, std::vector<char>(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) lt[i][j] = less(v[i], v[j]);
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      for (size_t k = 0; k < n; ++k) {
        if (lt[i][j] && lt[j][k] && !lt[i][k]) return false;
        const bool eqij = !lt[i][j] && !lt[j][i];
        const bool eqjk = !lt[j][k] && !lt[k][j];
        const bool eqik = !lt[i][k] && !lt[k][i];
        if (eqij && eqjk && !eqik) return false;
      }
    }
  }
  return true;
}

std::vector<Node*> insertionSort(std::vector<Node*> v) {
  for (size_t i = 1; i < v.size(); ++i) {
    Node* x = v[i];
    size_t j = i;
    while (j > 0 && less(x, v[j - 1])) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
  return v;
}

// On ASCII texts the comparison is a strict total order (digit runs form
// one block among the other bytes), so the cubic check above can be spared.
bool allAscii(const std::vector<Node*>& v) {
  for (const Node* n : v) {
    for (unsigned char c : n->Name) {
      if (c >= 0x80) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<NodeRef> refs;
  std::vector<Node*> input;
  for (std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
    size_t digits = 0;
    while (digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9')
      ++digits;
    const int64_t id = digits == 0 ? 0 : std::stoll(std::string(line.substr(0, digits)));
    std::string_view name = line.substr(digits);
    if (digits > 0 && !name.empty() && name[0] == ' ') name.remove_prefix(1);
    refs.push_back(multitree::NewNode(id, std::string(name)));
    input.push_back(refs.back().get());
  }
  if (input.size() > 256) return -1;

  for (size_t i = 0; i < input.size(); ++i) {
    for (size_t j = 0; j < input.size(); ++j) {
      const bool ij = less(input[i], input[j]), ji = less(input[j], input[i]);
      fuzz::Check(!(ij && ji), "the comparison is asymmetric",
                  input[i]->Name + " / " + input[j]->Name);
      if (i == j) fuzz::Check(!ij, "the comparison is irreflexive", input[i]->Name);
    }
  }

  std::vector<Node*> byID = input;
  multitree::SortNodesByID(byID);
  fuzz::Check(samePermutation(byID, input), "the sort by ID returns a permutation");
  std::vector<Node*> wantID = input;
  std::stable_sort(wantID.begin(), wantID.end(),
                   [](const Node* a, const Node* b) { return a->ID < b->ID; });
  fuzz::Check(byID == wantID, "the sort by ID is ascending and stable");

  std::vector<Node*> byName = input;
  multitree::SortNodesByName(byName);
  fuzz::Check(samePermutation(byName, input), "the sort by name returns a permutation");
  if (allAscii(input) || (input.size() <= 24 && strictWeakOrder(input))) {
    fuzz::Check(byName == insertionSort(input), "the sort by name is sorted and stable");
  }

  // The same nodes as the children of one parent, sorted in place. IDs must
  // differ in a graph, so the children get fresh ones.
  NodeRef parent = multitree::NewNode(1, "parent");
  std::vector<NodeRef> kids;
  for (size_t i = 0; i < input.size(); ++i) {
    kids.push_back(multitree::NewNode(static_cast<int64_t>(i) + 2, input[i]->Name));
    fuzz::Check(multitree::LinkNodes(parent.get(), kids.back().get()).has_value(),
                "a new child can be linked");
  }
  std::vector<Node*> list = parent->Children();
  multitree::SortNodesByName(list);
  multitree::SortChildrenByName(*parent);
  fuzz::Check(std::vector<Node*>(parent->Children()) == list,
              "a child list sorts as the same list of nodes");
  return 0;
}
