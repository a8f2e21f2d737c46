// The listener driven by method name, as the Java side's calls arrive; needs no JVM.
#include "bridge/i_android_callback_listener.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/android_callback_event.h"
#include "bridge/b2h_event_lib.h"
#include "core/log.h"

namespace {

// Records every broadcast of the three names the listener uses.
class ListenerFixture : public ::testing::Test {
 protected:
  // One broadcast as the recorder saw it. Objects is a copy taken during the call, so later
  // changes to the broadcast array do not show up here.
  struct Received {
    std::string Event;
    EventObjects Objects;
  };

  // Listeners are registered through static calls on B2HEventLib, not on an instance, so they
  // outlive the fixture object unless TearDown takes them off again.
  void SetUp() override {
    for (std::string_view name : kNames) B2HEventLib::AddListener(name, Recorder(name));
  }
  void TearDown() override {
    // Removing by name also drops the listeners that test bodies add themselves. Those hold
    // references to locals of a finished test, and the recorders hold this fixture's address, so a
    // leftover one would dangle.
    for (std::string_view name : kNames) B2HEventLib::RemoveAllListener(name);
  }
  EventAction Recorder(std::string_view name) {
    // An action is handed only the object array, so the name is bound here to tell later which
    // event fired.
    return EventAction([this, name](EventObjects& objects) { received.push_back({std::string(name), objects}); });
  }

  static constexpr std::string_view kNames[] = {AndroidCallback_Event::B2HEventCallBack_DebugLog,
                                                AndroidCallback_Event::B2HEventCallBack_Broadcast,
                                                AndroidCallback_Event::B2HEventCallBack_OnCreated};
  std::vector<Received> received;
  IAndroidCallbackListener listener;
};

TEST(AndroidCallbackEvent, EachValueIsItsMemberName) {
  EXPECT_EQ(AndroidCallback_Event::AndroidCallBack_BillingResponse_OK, "AndroidCallBack_BillingResponse_OK");
  EXPECT_EQ(AndroidCallback_Event::AndroidCallBack_ConnectSuccess, "AndroidCallBack_ConnectSuccess");
  EXPECT_EQ(AndroidCallback_Event::AndroidCallBack_SignInSuccess, "AndroidCallBack_SignInSuccess");
  EXPECT_EQ(AndroidCallback_Event::B2HEventCallBack_DebugLog, "B2HEventCallBack_DebugLog");
  EXPECT_EQ(AndroidCallback_Event::B2HEventCallBack_Broadcast, "B2HEventCallBack_Broadcast");
  EXPECT_EQ(AndroidCallback_Event::B2HEventCallBack_OnCreated, "B2HEventCallBack_OnCreated");
}

TEST_F(ListenerFixture, BindsToTheJavaInterfaceByName) {
  EXPECT_EQ(listener.JavaInterface(), "com.bramlet.mylibrary.IAndroidCallbackListener");
  // The last two names are bound although they neither broadcast nor log, as the next test shows;
  // leaving them out would turn those Java calls into "no method" errors.
  for (const char* method : {"DebugLog", "OnBroadcast", "OnCreated", "OnAuthSuccess", "OnDeletedLive"}) {
    EXPECT_TRUE(listener.HasMethod(method)) << method;
  }
}

TEST_F(ListenerFixture, EachMethodBroadcastsAndLogsAsDocumented) {
  struct Case {
    const char* method;
    // The type held here also picks the check below: a string must arrive unchanged, while a Java
    // object or an empty value must arrive as a null AndroidJavaObject.
    std::any argument;
    const char* event;  // nullptr: no broadcast
    std::vector<std::string> log;
  };
  // DebugLog broadcasts without logging, OnBroadcast and OnCreated do both, and the last two do
  // neither.
  const std::vector<Case> cases = {
      {"DebugLog", std::string("debug message"), "B2HEventCallBack_DebugLog", {}},
      {"OnBroadcast", std::string("广播 message"), "B2HEventCallBack_Broadcast", {"广播 message"}},
      {"OnCreated", AndroidJavaObject(), "B2HEventCallBack_OnCreated", {"AndroidJavaObject(null)"}},
      {"OnCreated", std::any(), "B2HEventCallBack_OnCreated", {"AndroidJavaObject(null)"}},  // Java null
      {"OnAuthSuccess", std::string("token"), nullptr, {}},
      {"OnDeletedLive", std::string("live"), nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The fixture lives for the whole test, so without this the broadcasts of earlier cases would
    // add to the count.
    received.clear();
    LogCapture log;
    listener.Invoke(c.method, ProxyArgs{c.argument});
    EXPECT_EQ(log.Texts(), c.log);
    if (c.event == nullptr) {
      EXPECT_TRUE(received.empty());
      continue;
    }
    // A fatal assertion, because the lines below index element 0.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Event, c.event);
    ASSERT_EQ(received[0].Objects.size(), 1u);
    // The pointer form of any_cast yields null on a type mismatch instead of throwing. An empty
    // argument therefore takes the else branch, which demands a real AndroidJavaObject: the empty
    // value must have been converted before the broadcast.
    if (const auto* text = std::any_cast<std::string>(&c.argument)) {
      EXPECT_EQ(std::any_cast<std::string>(received[0].Objects[0]), *text);
    } else {
      EXPECT_TRUE(std::any_cast<AndroidJavaObject>(received[0].Objects[0]).IsNull());
    }
  }
}

TEST_F(ListenerFixture, EachCallBroadcastsAFreshArray) {
  std::vector<std::size_t> sizes;
  // Runs beside the fixture's recorder and notes the size before it appends. If both calls shared
  // one array, the second would report 2 instead of 1.
  B2HEventLib::AddListener(AndroidCallback_Event::B2HEventCallBack_DebugLog, EventAction([&](EventObjects& objects) {
    sizes.push_back(objects.size());
    objects.emplace_back(std::string("appended by a listener"));
  }));
  listener.DebugLog("one");
  listener.DebugLog("two");
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1}));
}

TEST_F(ListenerFixture, CallsThatFitNoMethodRaiseAClearError) {
  struct Case {
    const char* method;
    ProxyArgs args;
    const char* message;
  };
  // Method names are case-sensitive and arguments are numbered from 1 in the messages. A null is
  // refused where a string is expected, though OnCreated takes one as a null object.
  const std::vector<Case> cases = {
      {"OnLogout", {std::string("x")}, "com.bramlet.mylibrary.IAndroidCallbackListener: no method \"OnLogout\""},
      {"debuglog", {std::string("x")}, "com.bramlet.mylibrary.IAndroidCallbackListener: no method \"debuglog\""},
      {"DebugLog", {}, "com.bramlet.mylibrary.IAndroidCallbackListener.DebugLog: takes 1 argument(s), got 0"},
      {"OnBroadcast", {std::string("a"), std::string("b")},
       "com.bramlet.mylibrary.IAndroidCallbackListener.OnBroadcast: takes 1 argument(s), got 2"},
      {"OnBroadcast", {std::any()},
       "com.bramlet.mylibrary.IAndroidCallbackListener.OnBroadcast: argument 1 is null, expected a string"},
      {"DebugLog", {AndroidJavaObject()},
       "com.bramlet.mylibrary.IAndroidCallbackListener.DebugLog: argument 1 is a Java object, expected a string"},
      {"OnCreated", {std::string("text")},
       "com.bramlet.mylibrary.IAndroidCallbackListener.OnCreated: argument 1 is a string, expected a Java object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    LogCapture log;
    // Caught by hand rather than with EXPECT_THROW so that the full message can be compared.
    try {
      listener.Invoke(c.method, c.args);
      ADD_FAILURE() << "no error for " << c.method;
    } catch (const AndroidProxyError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The arguments are checked before the method body runs, so a refused call leaves no log line,
    // and after the loop no broadcast either.
    EXPECT_TRUE(log.Texts().empty());
  }
  EXPECT_TRUE(received.empty());
}

TEST_F(ListenerFixture, ABusListenersErrorReachesTheCaller) {
  B2HEventLib::AddListener(AndroidCallback_Event::B2HEventCallBack_Broadcast,
                           EventAction([](EventObjects&) { throw std::runtime_error("module handler failed"); }));
  LogCapture log;
  // The handler's own exception type comes through Invoke.
  EXPECT_THROW(listener.Invoke("OnBroadcast", ProxyArgs{std::string("m")}), std::runtime_error);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"m"}));  // logged before broadcasting
}

}  // namespace
