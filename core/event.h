#pragma once
// An ordered event: listeners run in the order they subscribed.
//
//   Event<int> changed;
//   auto id = changed.AddListener([](int v) { ... });
//   changed.Invoke(3);
//   changed.RemoveListener(id);
//
// Invoke calls the listeners that were subscribed when it began; a listener
// added or removed during an invocation takes effect from the next one. A
// listener's exception ends the invocation and reaches the caller.
// Not thread-safe: one thread at a time.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;
  using ListenerId = std::uint64_t;

  ListenerId AddListener(Listener listener) {
    ListenerId id = ++m_LastId;
    m_Listeners.emplace_back(id, std::move(listener));
    return id;
  }
  // Returns whether a listener with this id was subscribed.
  bool RemoveListener(ListenerId id) {
    auto it = std::find_if(m_Listeners.begin(), m_Listeners.end(), [id](const auto& e) { return e.first == id; });
    if (it == m_Listeners.end()) return false;
    m_Listeners.erase(it);
    return true;
  }
  void RemoveAllListeners() noexcept { m_Listeners.clear(); }
  [[nodiscard]] std::size_t ListenerCount() const noexcept { return m_Listeners.size(); }

  void Invoke(Args... args) const {
    auto snapshot = m_Listeners;
    for (auto& [id, listener] : snapshot) listener(args...);
  }

 private:
  std::vector<std::pair<ListenerId, Listener>> m_Listeners;
  ListenerId m_LastId = 0;
};
