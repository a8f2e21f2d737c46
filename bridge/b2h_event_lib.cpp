/*
 * Keeps one process-wide map from event name to an immutable, shared list of listeners. Adding or
 * removing builds a new list and swaps the pointer in the map, so a broadcast already walking the
 * old list is undisturbed. A name whose last listener goes is erased, which keeps stored lists
 * non-empty.
 */
#include "bridge/b2h_event_lib.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// A name's listeners, never changed once stored: a broadcast keeps the list it
// started with alive and unchanged while listeners re-register.
using Listeners = std::shared_ptr<const std::vector<EventAction>>;

// is_transparent, together with std::equal_to<>, lets find take a string_view without building a
// std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

using EventMap = std::unordered_map<std::string, Listeners, NameHash, std::equal_to<>>;

EventMap& EventDic() {
  static EventMap m_EventDic;
  return m_EventDic;
}

}  // namespace

void B2HEventLib::AddListener(std::string_view eventName, EventAction action) {
  EventMap& map = EventDic();
  auto it = map.find(eventName);
  if (it == map.end()) {
    map.emplace(std::string(eventName), std::make_shared<const std::vector<EventAction>>(1, std::move(action)));
    return;
  }
  // Copies before appending because a running broadcast may still hold the old list.
  auto grown = std::make_shared<std::vector<EventAction>>(*it->second);
  grown->push_back(std::move(action));
  it->second = std::move(grown);
}

void B2HEventLib::RemoveListener(std::string_view eventName, const EventAction& action) {
  EventMap& map = EventDic();
  auto it = map.find(eventName);
  if (it == map.end()) return;
  const std::vector<EventAction>& current = *it->second;
  // Searches from the back so that the newest of several equal registrations goes first.
  auto last = std::find(current.rbegin(), current.rend(), action);
  if (last == current.rend()) return;
  if (current.size() == 1) {
    map.erase(it);
    return;
  }
  auto shrunk = std::make_shared<std::vector<EventAction>>(current);
  // Turns the reverse iterator into a forward index: in a list of 3 with the match at index 1, the
  // distance to rend is 2, less 1 gives 1.
  shrunk->erase(shrunk->begin() + (std::distance(last, current.rend()) - 1));
  it->second = std::move(shrunk);
}

void B2HEventLib::RemoveAllListener(std::string_view eventName) {
  EventMap& map = EventDic();
  auto it = map.find(eventName);
  if (it != map.end()) map.erase(it);
}

void B2HEventLib::Broadcast(std::string_view eventName, EventObjects& objects) {
  EventMap& map = EventDic();
  auto it = map.find(eventName);
  if (it == map.end()) return;
  // From here on the map iterator is not used again, as a listener may erase this entry or cause a
  // rehash.
  const Listeners listeners = it->second;  // keeps this broadcast's list alive
  for (const EventAction& listener : *listeners) listener(objects);
}

bool B2HEventLib::HasEntry(std::string_view eventName) {
  return EventDic().contains(eventName);
}

std::size_t B2HEventLib::ListenerCount(std::string_view eventName) {
  EventMap& map = EventDic();
  auto it = map.find(eventName);
  return it == map.end() ? 0 : it->second->size();
}
