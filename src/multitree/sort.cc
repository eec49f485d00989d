#include "multitree/sort.h"

#include <algorithm>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alnumcmp/alnumcmp.h"
#include "multitree/merge_sort.h"

namespace multitree {

namespace {

// A node with its name viewed once, for the many comparisons of a sort.
struct Named {
  std::string_view name;
  Node* node;
};

// From this many nodes on, the names are copied into one buffer before the
// sort: the comparisons then read a few contiguous bytes per name rather
// than texts spread over the whole graph's memory.
constexpr size_t kPackedNames = 256;

// Sorts the nodes from `first` by name, writing them back in order.
void sortByName(Node* const* first, size_t n, Node** out) {
  std::vector<Named> named;
  named.reserve(n);
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    named.push_back({first[i]->Name.view(), first[i]});
    bytes += named.back().name.size();
  }
  std::string packed;
  if (n >= kPackedNames) {
    packed.reserve(bytes);
    for (Named& e : named) {
      const size_t at = packed.size();
      packed += e.name;
      e.name = std::string_view(packed.data() + at, e.name.size());
    }
  }
  mergeSort(named,
            [](const Named& a, const Named& b) { return alnumcmp::Compare(a.name, b.name); });
  for (size_t i = 0; i < n; ++i) out[i] = named[i].node;
}

bool idLess(const Node* a, const Node* b) { return a->ID < b->ID; }

}  // namespace

void SortNodesByID(std::vector<Node*>& nodes) { mergeSort(nodes, idLess); }

void SortNodesByName(std::vector<Node*>& nodes) {
  sortByName(nodes.data(), nodes.size(), nodes.data());
}

void SortChildrenByName(Node& node) {
  sortByName(node.children_.data(), node.children_.size(), node.children_.data_);
}

std::vector<Node*> SortedParents(const Node& node) {
  std::vector<Node*> parents(node.Parents().begin(), node.Parents().end());
  SortNodesByID(parents);
  SortNodesByName(parents);  // a date name sorts by its date
  std::stable_partition(parents.begin(), parents.end(),
                        [](const Node* p) { return !p->IsDateNode(); });
  return parents;
}

}  // namespace multitree
