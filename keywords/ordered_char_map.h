#pragma once
// OrderedCharMap: the child table of the build-time trie nodes. Enumerates in
// insertion order (the build's results depend on that order) and looks up in
// O(1) once a node has many children, so that the root of a large keyword set
// (thousands of first characters) does not turn the build quadratic. The
// index is a flat open-addressed table of entry positions (a build looks up
// every character of every keyword, most of them at nodes with many
// children), built only past a dozen children.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Key, typename Value>
class OrderedCharMap {
 public:
  using Entry = std::pair<Key, Value>;
  static_assert(sizeof(Key) <= 2, "keys are 16-bit characters or character numbers");

  [[nodiscard]] std::size_t size() const noexcept { return m_entries.size(); }
  [[nodiscard]] bool empty() const noexcept { return m_entries.empty(); }
  [[nodiscard]] auto begin() const noexcept { return m_entries.begin(); }
  [[nodiscard]] auto end() const noexcept { return m_entries.end(); }

  // nullptr when absent.
  [[nodiscard]] const Value* Find(Key key) const noexcept {
    if (m_slots.empty()) {
      for (const Entry& e : m_entries)
        if (e.first == key) return &e.second;
      return nullptr;
    }
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
      const std::uint32_t at = m_slots[s];
      if (at == 0) return nullptr;
      if (m_entries[at - 1].first == key) return &m_entries[at - 1].second;
    }
  }

  // The caller guarantees the key is not present yet.
  void Append(Key key, Value value) {
    m_entries.emplace_back(key, std::move(value));
    if (!m_slots.empty()) {
      if (2 * m_entries.size() > m_slots.size()) {
        Reindex(m_slots.size() * 2);
      } else {
        Place(m_entries.size() - 1);
      }
    } else if (m_entries.size() > kLinearLimit) {
      Reindex(64);
    }
  }

 private:
  static constexpr std::size_t kLinearLimit = 12;  // a linear scan beats hashing below this

  static std::size_t Hash(Key key) noexcept { return (static_cast<std::uint32_t>(key) * 0x9E3779B1u) >> 7; }
  void Place(std::size_t i) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t s = Hash(m_entries[i].first) & mask;
    while (m_slots[s] != 0) s = (s + 1) & mask;
    m_slots[s] = static_cast<std::uint32_t>(i + 1);
  }
  void Reindex(std::size_t slots) {
    m_slots.assign(slots, 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) Place(i);
  }

  std::vector<Entry> m_entries;
  std::vector<std::uint32_t> m_slots;  // entry position + 1, 0 = empty; a power of two, at most half full
};
