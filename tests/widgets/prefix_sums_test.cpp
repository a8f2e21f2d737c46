// The prefix-sum tree against a plain running sum, over the operations in
// any order, and the edges of IndexAt.
#include "widgets/prefix_sums.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

namespace {

// Adds up the items before `index`, so `index` equal to the size gives the total. The sum is kept
// in double to limit rounding over many floats.
double PlainStart(const std::vector<float>& lengths, std::size_t index) {
  double sum = 0;
  for (std::size_t i = 0; i < index; ++i) sum += lengths[i];
  return sum;
}

// The strict comparison gives a boundary to the item that starts there and skips items of zero
// length: for lengths 10, 0, 10 an offset of 10 yields index 2.
std::size_t PlainIndexAt(const std::vector<float>& lengths, double offset) {
  if (lengths.empty() || offset <= 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    sum += lengths[i];
    if (offset < sum) return i;
  }
  return lengths.size() - 1;
}

TEST(PrefixSums, AgreesWithAPlainSumThroughAssignSetAndAppend) {
  // The fixed seed makes each run repeat the same operations.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> length(0, 120);
  PrefixSums sums;
  std::vector<float> plain(37, 40.0f);
  sums.Assign(plain.size(), 40.0f);
  for (int step = 0; step < 2000; ++step) {
    if (step % 3 == 0) {
      const float l = step % 10 == 0 ? 0.0f : length(random);  // zero-length items too
      plain.push_back(l);
      sums.Append(l);
    } else {
      const std::size_t i = random() % plain.size();
      plain[i] = length(random);
      sums.Set(i, plain[i]);
    }
    // Compares only every 50th step, since the plain sums rescan the list for each query.
    if (step % 50 != 0) continue;
    ASSERT_EQ(sums.Count(), plain.size());
    for (std::size_t i = 0; i <= plain.size(); i += 7) ASSERT_NEAR(sums.Start(i), PlainStart(plain, i), 1e-6) << i;
    const double total = PlainStart(plain, plain.size());
    ASSERT_NEAR(sums.Total(), total, 1e-6);
    // Starts below zero and runs past the total, so both clamped ends are compared too.
    for (double y = -5; y < total + 50; y += 13.7) ASSERT_EQ(sums.IndexAt(y), PlainIndexAt(plain, y)) << y;
  }
}

TEST(PrefixSums, IndexAtItsEdges) {
  PrefixSums sums;
  EXPECT_EQ(sums.IndexAt(10), 0u);  // empty
  // Four items starting at 0, 10, 20 and 30, with a total of 40.
  sums.Assign(4, 10.0f);
  EXPECT_EQ(sums.IndexAt(-1), 0u);
  EXPECT_EQ(sums.IndexAt(0), 0u);
  EXPECT_EQ(sums.IndexAt(9.99), 0u);
  EXPECT_EQ(sums.IndexAt(10), 1u);  // an item's start belongs to it
  EXPECT_EQ(sums.IndexAt(39.9), 3u);
  EXPECT_EQ(sums.IndexAt(1000), 3u);  // past the end: the last item
}

}  // namespace
