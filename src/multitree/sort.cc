#include "multitree/sort.h"

#include <algorithm>

#include <cstddef>
#include <utility>

#include "alnumcmp/alnumcmp.h"

namespace multitree {

namespace {

// Stable bottom-up merge sort. It never asks the comparison to be a strict
// weak order: each merge step takes the right element only when less(right,
// left) says so, and every index stays within its run whatever less answers,
// so the result is always a permutation of the input.
template <typename Less>
void mergeSort(std::vector<Node*>& nodes, Less less) {
  const size_t n = nodes.size();
  if (n < 2) return;
  std::vector<Node*> buf(n);
  std::vector<Node*>* src = &nodes;
  std::vector<Node*>* dst = &buf;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = mid + width < n ? mid + width : n;
      size_t i = lo;
      size_t j = mid;
      size_t k = lo;
      while (i < mid && j < hi) {
        if (less(*(*src)[j], *(*src)[i])) {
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
  if (src != &nodes) nodes.swap(buf);
}

bool idLess(const Node& a, const Node& b) { return a.ID < b.ID; }

bool nameLess(const Node& a, const Node& b) { return alnumcmp::Compare(a.Name, b.Name); }

}  // namespace

void SortNodesByID(std::vector<Node*>& nodes) { mergeSort(nodes, idLess); }

void SortNodesByName(std::vector<Node*>& nodes) { mergeSort(nodes, nameLess); }

void SortChildrenByName(Node& node) {
  std::vector<Node*> children = node.children_;
  mergeSort(children, nameLess);
  std::copy(children.begin(), children.end(), node.children_.data_);
}

}  // namespace multitree
