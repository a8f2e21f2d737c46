#include "widgets/prefix_sums.h"

namespace {

constexpr std::size_t LowBit(std::size_t i) noexcept { return i & (~i + 1); }

}  // namespace

void PrefixSums::Assign(std::size_t count, float length) {
  m_Lengths.assign(count, length);
  m_Tree.assign(count + 1, 0.0);
  m_Total = static_cast<double>(length) * static_cast<double>(count);
  // Linear build: each node passes its sum on to its parent once.
  for (std::size_t i = 1; i <= count; ++i) {
    m_Tree[i] += length;
    const std::size_t parent = i + LowBit(i);
    if (parent <= count) m_Tree[parent] += m_Tree[i];
  }
}

void PrefixSums::Append(float length) {
  m_Lengths.push_back(length);
  const std::size_t i = m_Lengths.size();
  // The new node covers (i - lowbit(i), i]: its own length plus the items
  // before it in that span, read from the sums already there.
  m_Tree.push_back(static_cast<double>(length) + Start(i - 1) - Start(i - LowBit(i)));
  m_Total += length;
}

void PrefixSums::Set(std::size_t index, float length) {
  const double delta = static_cast<double>(length) - static_cast<double>(m_Lengths[index]);
  m_Lengths[index] = length;
  if (delta == 0) return;
  m_Total += delta;
  for (std::size_t i = index + 1; i < m_Tree.size(); i += LowBit(i)) m_Tree[i] += delta;
}

double PrefixSums::Start(std::size_t index) const noexcept {
  double sum = 0;
  for (std::size_t i = index; i > 0; i -= LowBit(i)) sum += m_Tree[i];
  return sum;
}

std::size_t PrefixSums::IndexAt(double offset) const noexcept {
  const std::size_t n = m_Lengths.size();
  if (n == 0 || offset <= 0) return 0;
  // Binary lifting: the largest count of whole items whose sum is <= offset.
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t position = 0;
  double remaining = offset;
  for (; step > 0; step /= 2) {
    const std::size_t next = position + step;
    if (next <= n && m_Tree[next] <= remaining) {
      position = next;
      remaining -= m_Tree[next];
    }
  }
  return position < n ? position : n - 1;
}
