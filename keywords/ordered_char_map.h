#pragma once
// OrderedCharMap: the child table of the build-time trie nodes. Enumerates in
// insertion order (the build's results depend on that order) and looks up in
// O(1) once a node has many children, so that the root of a large keyword set
// (thousands of first characters) does not turn the build quadratic.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

template <typename Key, typename Value>
class OrderedCharMap {
 public:
  using Entry = std::pair<Key, Value>;

  [[nodiscard]] std::size_t size() const noexcept { return m_entries.size(); }
  [[nodiscard]] bool empty() const noexcept { return m_entries.empty(); }
  [[nodiscard]] auto begin() const noexcept { return m_entries.begin(); }
  [[nodiscard]] auto end() const noexcept { return m_entries.end(); }

  // nullptr when absent.
  [[nodiscard]] const Value* Find(Key key) const noexcept {
    if (m_index.empty()) {
      for (const Entry& e : m_entries)
        if (e.first == key) return &e.second;
      return nullptr;
    }
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
  }

  // The caller guarantees the key is not present yet.
  void Append(Key key, Value value) {
    m_entries.emplace_back(key, std::move(value));
    if (!m_index.empty()) {
      m_index.emplace(key, m_entries.size() - 1);
    } else if (m_entries.size() > kLinearLimit) {
      m_index.reserve(m_entries.size() * 2);
      for (std::size_t i = 0; i < m_entries.size(); ++i) m_index.emplace(m_entries[i].first, i);
    }
  }

 private:
  static constexpr std::size_t kLinearLimit = 12;  // a linear scan beats hashing below this
  std::vector<Entry> m_entries;
  std::unordered_map<Key, std::size_t> m_index;  // built only past kLinearLimit
};
