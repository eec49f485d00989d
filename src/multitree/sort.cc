#include "multitree/sort.h"

#include <algorithm>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "alnumcmp/alnumcmp.h"

namespace multitree {

namespace {

// Stable bottom-up merge sort. It never asks the comparison to be a strict
// weak order: each merge step takes the right element only when less(right,
// left) says so, and every index stays within its run whatever less answers,
// so the result is always a permutation of the input.
template <typename T, typename Less>
void mergeSort(std::vector<T>& items, Less less) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buf(n);
  std::vector<T>* src = &items;
  std::vector<T>* dst = &buf;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = mid + width < n ? mid + width : n;
      size_t i = lo;
      size_t j = mid;
      size_t k = lo;
      while (i < mid && j < hi) {
        if (less((*src)[j], (*src)[i])) {
          (*dst)[k++] = (*src)[j++];
        } else {
          (*dst)[k++] = (*src)[i++];
        }
      }
      while (i < mid) (*dst)[k++] = (*src)[i++];
      while (j < hi) (*dst)[k++] = (*src)[j++];
    }
    std::swap(src, dst);
  }
  if (src != &items) items.swap(buf);
}

// A node with its name viewed once, for the many comparisons of a sort.
struct Named {
  std::string_view name;
  Node* node;
};

// Sorts the nodes from `first` by name, writing them back in order.
void sortByName(Node* const* first, size_t n, Node** out) {
  std::vector<Named> named;
  named.reserve(n);
  for (size_t i = 0; i < n; ++i) named.push_back({first[i]->Name.view(), first[i]});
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
