#pragma once
// B2HEventLib: the process-wide bus of named events through which the Android
// side reports to the module (see IAndroidCallbackListener), open to the
// module's own events too.
//
//   void OnLog(EventObjects& objects) {
//     Log::Info(std::any_cast<const std::string&>(objects[0]));
//   }
//   B2HEventLib::AddListener(AndroidCallback_Event::B2HEventCallBack_DebugLog, &OnLog);
//   ...
//   B2HEventLib::RemoveListener(AndroidCallback_Event::B2HEventCallBack_DebugLog, &OnLog);
//
// Names are compared exactly (case-sensitive). A name has an entry only while
// it has at least one listener.
//
// Guarantees:
//   - Listeners run in the order they were added. The same callable added twice
//     is registered, and runs, twice.
//   - RemoveListener removes the most recent registration of the same callable
//     (Delegate identity: same function bound to the same object; see
//     core/delegate.h). An unregistered callable changes nothing. Removing the
//     last listener removes the name's entry.
//   - Broadcast hands every listener the caller's own array: no copy is made,
//     so a listener sees what an earlier one changed in it.
//   - A listener's exception ends the broadcast (later listeners are not called)
//     and propagates to the caller of Broadcast.
//   - Broadcast calls the listeners registered when it started. A listener may
//     add or remove listeners (its own included) while it runs; that changes
//     the next broadcast, never the one under way.
//
// Objects: one slot of the array is a std::any. Texts from the Android side are
// std::string, Java objects are AndroidJavaObject handles; a module's own events
// may put any copyable value there.
//
// Costs: AddListener and RemoveListener copy the name's listener list (lists are
// short and rarely change); Broadcast copies no list, only a reference count.
//
// Threads: NOT thread-safe. The bus takes no lock; registrations and
// broadcasts must come from one thread at a time. Each broadcast, and every
// listener it calls, runs on the thread that called Broadcast (for Android
// callbacks: the Java thread that called the listener).
//
// Lifetime: the map is created empty on first use and lives for the whole run.
// A member-function listener holds only a pointer to its object; remove it
// before the object dies.

#include <any>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/delegate.h"

// One broadcast's array of objects.
using EventObjects = std::vector<std::any>;
// A listener: takes the broadcast's array by reference, returns nothing.
using EventAction = Delegate<void(EventObjects&)>;

class B2HEventLib {
 public:
  B2HEventLib() = delete;

  static void AddListener(std::string_view eventName, EventAction action);
  static void RemoveListener(std::string_view eventName, const EventAction& action);
  static void RemoveAllListener(std::string_view eventName);

  static void Broadcast(std::string_view eventName, EventObjects& objects);
  // For an array built in place; the listeners still share that one array.
  static void Broadcast(std::string_view eventName, EventObjects&& objects) { Broadcast(eventName, objects); }

  // Inspection: whether the name has an entry, and how many registrations it
  // holds (0 when it has none).
  [[nodiscard]] static bool HasEntry(std::string_view eventName);
  [[nodiscard]] static std::size_t ListenerCount(std::string_view eventName);
};
