/*
 * Checks that an Event runs its listeners in subscription order over a list fixed when Invoke
 * starts, and that an exception ends the call.
 */
#include <gtest/gtest.h>

#include "core/event.h"

TEST(Event, ListenersRunInSubscriptionOrderOnASnapshot) {
  Event<int> e;
  std::vector<std::string> trace;
  Event<int>::ListenerId second = 0;
  e.AddListener([&](int v) {
    trace.push_back("a" + std::to_string(v));
    e.RemoveListener(second);  // takes effect from the next invocation
    e.AddListener([&](int w) { trace.push_back("late" + std::to_string(w)); });
  });
  // The first listener reads this id by reference, since it is assigned only after that listener
  // was added.
  second = e.AddListener([&](int v) { trace.push_back("b" + std::to_string(v)); });
  e.Invoke(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"a1", "b1"}));
  trace.clear();
  e.RemoveAllListeners();
  e.Invoke(2);
  EXPECT_TRUE(trace.empty());
}

TEST(Event, ListenerExceptionEndsTheInvocation) {
  Event<> e;
  int after = 0;
  e.AddListener([] { throw std::runtime_error("x"); });
  e.AddListener([&] { ++after; });
  EXPECT_THROW(e.Invoke(), std::runtime_error);
  EXPECT_EQ(after, 0);
}
