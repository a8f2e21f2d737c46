#pragma once
// PrefixSums: a list of non-negative lengths (item heights) that answers
// "where does item i start" and "which item covers offset y" in O(log n),
// with O(log n) updates and appends (a Fenwick tree over the lengths).
//
//   PrefixSums sums;
//   sums.Assign(1000, 40.0f);          // 1,000 items of 40 px
//   sums.Set(7, 95.0f);                // item 7 measured
//   double top = sums.Start(8);        // 7 * 40 + 95
//   int at = sums.IndexAt(300.0);      // the item whose span holds y = 300
//
// Cost: Assign is O(n); Set, Append, Start and IndexAt are O(log n) with no
// allocation but Append's amortised growth; Total is O(1). Sums are kept as doubles, so a
// million items of a few hundred units each stay exact to well below a unit.
//
// Not thread-safe; one owner.

#include <cstddef>
#include <vector>

class PrefixSums {
 public:
  // Replaces the list with `count` items of `length` each.
  void Assign(std::size_t count, float length);
  // Adds one item at the end.
  void Append(float length);
  // Changes item `index`'s length (index < Count()).
  void Set(std::size_t index, float length);

  [[nodiscard]] std::size_t Count() const noexcept { return m_Lengths.size(); }
  [[nodiscard]] float Length(std::size_t index) const { return m_Lengths[index]; }
  // The sum of the lengths before item `index` (index <= Count()).
  [[nodiscard]] double Start(std::size_t index) const noexcept;
  [[nodiscard]] double Total() const noexcept { return m_Total; }
  // The item whose span [Start(i), Start(i + 1)) holds `offset`; 0 below the
  // start, Count() - 1 past the end (and 0 for an empty list).
  [[nodiscard]] std::size_t IndexAt(double offset) const noexcept;

 private:
  // 1-based Fenwick tree: m_Tree[i] sums the lengths (i - lowbit(i), i].
  std::vector<double> m_Tree{0.0};
  std::vector<float> m_Lengths;
  double m_Total = 0;  // kept beside the tree: asked every frame
};
