// The stable merge sort of the node lists (sort.h), shared with the
// reference form of the name sort (sort_reference.h).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace multitree {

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

}  // namespace multitree
