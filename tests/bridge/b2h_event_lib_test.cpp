/*
 * Checks an event bus that keeps an ordered list of delegates under each name. The fixture's two
 * listeners write their ids to one shared trace; its Broadcast() empties the trace, sends an event
 * and returns the ids, which a test compares with the order it expects. The bus outlives each
 * test, so TearDown removes the listeners left under the names used here. Beyond adding and
 * removing, the tests pin down what happens when a listener changes the array, throws, or edits
 * the list while a broadcast runs.
 */
#include "bridge/b2h_event_lib.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Listeners that write "<id>" to a shared trace, so order and identity show.
struct Tracer {
  Tracer(std::vector<std::string>& trace, std::string id) : Trace(trace), Id(std::move(id)) {}
  void OnEvent(EventObjects&) { Trace.push_back(Id); }
  std::vector<std::string>& Trace;
  std::string Id;
};

class B2HEventLibTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kName = "Test_Event";
  void TearDown() override {
    B2HEventLib::RemoveAllListener(kName);
    B2HEventLib::RemoveAllListener("test_event");
  }
  std::vector<std::string> Broadcast() {
    // Cleared first, so the result shows this broadcast alone. When a listener throws, the return
    // is not reached and the test reads `trace` itself.
    trace.clear();
    B2HEventLib::Broadcast(kName, EventObjects{});
    return trace;
  }
  std::vector<std::string> trace;
  Tracer a{trace, "a"}, b{trace, "b"};
  // The delegates point at the Tracer members of this fixture, so none may stay on the bus after
  // the test.
  EventAction A{&a, &Tracer::OnEvent};
  EventAction B{&b, &Tracer::OnEvent};
};

TEST_F(B2HEventLibTest, UnknownNamesAreNoOps) {
  EXPECT_NO_THROW(B2HEventLib::Broadcast("Nobody_Listens", EventObjects{std::string("x")}));
  EXPECT_NO_THROW(B2HEventLib::RemoveAllListener("Nobody_Listens"));
  EXPECT_NO_THROW(B2HEventLib::RemoveListener("Nobody_Listens", A));
  EXPECT_FALSE(B2HEventLib::HasEntry("Nobody_Listens"));
}

TEST_F(B2HEventLibTest, ListenersRunInOrderOfAddingAndDuplicatesRunTwice) {
  B2HEventLib::AddListener(kName, A);
  B2HEventLib::AddListener(kName, B);
  B2HEventLib::AddListener(kName, A);
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(B2HEventLib::ListenerCount(kName), 3u);
}

TEST_F(B2HEventLibTest, NamesAreCaseSensitive) {
  B2HEventLib::AddListener(kName, A);
  B2HEventLib::AddListener("test_event", B);
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"a"}));
}

TEST_F(B2HEventLibTest, RemoveListenerTakesTheMostRecentRegistrationOfTheSameCallable) {
  B2HEventLib::AddListener(kName, A);
  B2HEventLib::AddListener(kName, B);
  B2HEventLib::AddListener(kName, A);
  // A delegate made anew from the same object and method is the same callable.
  B2HEventLib::RemoveListener(kName, EventAction(&a, &Tracer::OnEvent));
  // The list was a, b, a. Taking the first match instead of the last would leave b, a.
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"a", "b"}));

  Tracer other(trace, "other");
  B2HEventLib::RemoveListener(kName, EventAction(&other, &Tracer::OnEvent));  // same method, other object
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(B2HEventLibTest, LastRemovalDropsTheEntryAndAddingCreatesItAnew) {
  B2HEventLib::AddListener(kName, A);
  B2HEventLib::AddListener(kName, B);
  B2HEventLib::RemoveListener(kName, A);
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"b"}));
  B2HEventLib::RemoveListener(kName, B);
  // The entry goes with its last listener, so HasEntry is false even for a name that was in use
  // before.
  EXPECT_FALSE(B2HEventLib::HasEntry(kName));
  EXPECT_TRUE(Broadcast().empty());

  B2HEventLib::AddListener(kName, B);
  EXPECT_TRUE(B2HEventLib::HasEntry(kName));
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"b"}));

  B2HEventLib::AddListener(kName, A);
  B2HEventLib::RemoveAllListener(kName);
  EXPECT_FALSE(B2HEventLib::HasEntry(kName));
  EXPECT_TRUE(Broadcast().empty());
}

TEST_F(B2HEventLibTest, LambdaIsRemovedThroughTheDelegateThatWasAdded) {
  EventAction lambda([this](EventObjects&) { trace.push_back("lambda"); });
  B2HEventLib::AddListener(kName, lambda);
  // Written alike, but a separate delegate with its own functor, so it matches nothing and the
  // listener stays.
  B2HEventLib::RemoveListener(kName, EventAction([this](EventObjects&) { trace.push_back("lambda"); }));
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"lambda"}));
  B2HEventLib::RemoveListener(kName, lambda);
  EXPECT_FALSE(B2HEventLib::HasEntry(kName));
}

TEST_F(B2HEventLibTest, EveryListenerGetsTheCallersArray) {
  EventObjects* seen = nullptr;
  // The array is passed by reference through the whole chain: what this listener writes is seen by
  // the second and then by the caller, as the size of 2 and the 42 show.
  B2HEventLib::AddListener(kName, EventAction([&](EventObjects& objects) {
    seen = &objects;
    objects[0] = std::string("changed by first");
    objects.emplace_back(42);
  }));
  B2HEventLib::AddListener(kName, EventAction([&](EventObjects& objects) {
    EXPECT_EQ(&objects, seen);
    ASSERT_EQ(objects.size(), 2u);
    trace.push_back(std::any_cast<const std::string&>(objects[0]));
  }));
  EventObjects objects{std::string("original")};
  B2HEventLib::Broadcast(kName, objects);
  EXPECT_EQ(seen, &objects);
  EXPECT_EQ(trace, (std::vector<std::string>{"changed by first"}));
  EXPECT_EQ(std::any_cast<int>(objects[1]), 42);
}

TEST_F(B2HEventLibTest, ListenerErrorEndsTheBroadcastAndReachesTheCaller) {
  B2HEventLib::AddListener(kName, A);
  B2HEventLib::AddListener(kName, EventAction([](EventObjects&) { throw std::runtime_error("listener failed"); }));
  B2HEventLib::AddListener(kName, B);
  try {
    Broadcast();
    FAIL() << "the listener's error did not reach the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "listener failed");
  }
  // B was added after the throwing listener and is not reached; its registration stays, as the
  // count of 3 shows.
  EXPECT_EQ(trace, (std::vector<std::string>{"a"}));
  EXPECT_EQ(B2HEventLib::ListenerCount(kName), 3u);  // the bus is intact afterwards
}

TEST_F(B2HEventLibTest, ChangesDuringABroadcastApplyFromTheNextOne) {
  // The first listener removes itself and B, and adds C: the running broadcast
  // still calls the list it started with (nothing freed under it).
  Tracer c(trace, "c");
  // Still registered when the test ends. TearDown runs after the test's locals are gone, so it may
  // drop this delegate but must not call it.
  EventAction C(&c, &Tracer::OnEvent);
  // Declared before it is assigned, so the lambda can capture it by reference and remove the very
  // delegate that was added; one made afresh from the lambda would not compare equal.
  EventAction self;
  self = EventAction([&](EventObjects&) {
    trace.push_back("self");
    B2HEventLib::RemoveListener(kName, self);
    B2HEventLib::RemoveListener(kName, B);
    B2HEventLib::AddListener(kName, C);
  });
  B2HEventLib::AddListener(kName, self);
  B2HEventLib::AddListener(kName, B);
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"self", "b"}));
  EXPECT_EQ(Broadcast(), (std::vector<std::string>{"c"}));
}

}  // namespace
