// The listener behind a real JVM: Java code (CallbackDriver) calls it through
// the Java interface and the calls arrive on B2HEventLib.
#include "bridge/android_jni.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/android_callback_event.h"
#include "bridge/b2h_event_lib.h"
#include "bridge/i_android_callback_listener.h"
#include "core/log.h"

// The JVM keeps its own allocations until the process ends; in sanitizer
// builds those are not this code's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjvm.so\nleak:libjava.so\nleak:libjli.so\nleak:libzip.so\nleak:libz.so\n"; }

namespace {

// One JVM per process (JNI cannot create a second one), started by the first test.
JavaVM* Jvm() {
  // A function-local static runs this once, on the thread of the first caller. That thread becomes
  // the JVM's main thread and stays attached, which is why Env() works in the tests without
  // attaching.
  static JavaVM* vm = [] {
    // The option below stores a pointer into this string, so it must stay alive and unchanged
    // until JNI_CreateJavaVM has returned.
    std::string classPath("-Djava.class.path=");
    classPath.append(SHELL_BRIDGE_CLASS_PATH);
    // -Xcheck:jni makes the JVM report JNI misuse; a small serial heap keeps
    // parallel test processes light.
    JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                              {const_cast<char*>("-Xcheck:jni"), nullptr},
                              {const_cast<char*>("-Xmx64m"), nullptr},
                              {const_cast<char*>("-XX:+UseSerialGC"), nullptr}};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 4;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
      throw std::runtime_error("JNI_CreateJavaVM failed");
    }
    return created;
  }();
  return vm;
}

// The JNIEnv of the calling thread, which must be attached.
JNIEnv* Env() {
  // GetEnv looks the environment up and attaches nothing. A JNIEnv belongs to one thread, so code
  // that may run on another thread, such as the recording listener, has to ask here instead of
  // using the fixture's `env`.
  JNIEnv* env = nullptr;
  if (Jvm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
    throw std::runtime_error("thread is not attached to the JVM");
  }
  return env;
}

// Needs a pending exception, and clears it. The clearing comes before the toString call because
// JNI allows only a few functions while an exception is pending; the local reference in `thrown`
// keeps the object usable afterwards. Streamed into a gtest assertion, this is evaluated only when
// the assertion fails.
std::string TakeException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  jclass cls = env->GetObjectClass(thrown);
  auto text = static_cast<jstring>(env->CallObjectMethod(thrown, env->GetMethodID(cls, "toString", "()Ljava/lang/String;")));
  return AndroidJni::ToUtf8(env, text);
}

// Name of the Java thread that is running the caller.
std::string JavaThreadName() {
  JNIEnv* env = Env();
  jclass thread = env->FindClass("java/lang/Thread");
  jobject current = env->CallStaticObjectMethod(thread, env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"));
  // The check comes before the next call because `current` cannot be used, and most JNI functions
  // may not be called, while an exception is pending.
  if (env->ExceptionCheck()) throw std::runtime_error("Thread.currentThread: " + TakeException(env));
  auto name = static_cast<jstring>(env->CallObjectMethod(current, env->GetMethodID(thread, "getName", "()Ljava/lang/String;")));
  if (env->ExceptionCheck()) throw std::runtime_error("Thread.getName: " + TakeException(env));
  std::string result = AndroidJni::ToUtf8(env, name);
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(current);
  env->DeleteLocalRef(thread);
  return result;
}

class AndroidJniTest : public ::testing::Test {
 protected:
  struct Received {
    std::string Event;
    // A copy of the event's array, so its values and handles can be checked after the broadcast
    // has ended.
    EventObjects Objects;
    std::string JavaThread;
    std::thread::id NativeThread;
  };

  void SetUp() override {
    env = Env();
    // Called from outside a Java method, FindClass uses the system class loader, which searches
    // the class path given in Jvm().
    driver = env->FindClass("com/bramlet/bridgetest/CallbackDriver");
    ASSERT_NE(driver, nullptr) << TakeException(env);
    for (std::string_view name : kNames) {
      // The listener captures the fixture, and the bus outlives it, so TearDown has to remove what
      // is added here. The thread's name and id are read inside the listener because they must
      // describe the thread that delivers the event.
      B2HEventLib::AddListener(name, EventAction([this, name](EventObjects& objects) {
        received.push_back({std::string(name), objects, JavaThreadName(), std::this_thread::get_id()});
      }));
    }
  }
  void TearDown() override {
    for (std::string_view name : kNames) B2HEventLib::RemoveAllListener(name);
  }

  // CallbackDriver.call(target, method, arg): "ok" or the Java exception's text.
  std::string Call(const AndroidJavaObject& target, const char* method, jobject arg) {
    jmethodID call = env->GetStaticMethodID(driver, "call", "(Ljava/lang/Object;Ljava/lang/String;Ljava/lang/Object;)Ljava/lang/String;");
    jstring name = env->NewStringUTF(method);
    auto result = static_cast<jstring>(env->CallStaticObjectMethod(driver, call, AndroidJni::Raw(target), name, arg));
    env->DeleteLocalRef(name);
    // An exception still pending here came from the driver itself; one thrown by the called method
    // arrives as the returned text. The prefix keeps the two apart.
    if (env->ExceptionCheck()) return "driver failed: " + TakeException(env);
    std::string text = AndroidJni::ToUtf8(env, result);
    env->DeleteLocalRef(result);
    return text;
  }

  static constexpr std::string_view kNames[] = {AndroidCallback_Event::B2HEventCallBack_DebugLog,
                                                AndroidCallback_Event::B2HEventCallBack_Broadcast,
                                                AndroidCallback_Event::B2HEventCallBack_OnCreated};
  // `env` and `driver` are tied to the test's thread: a JNIEnv and a local class reference must
  // not be used on another one.
  JNIEnv* env = nullptr;
  jclass driver = nullptr;
  std::vector<Received> received;
};

std::string Text(const std::any& slot) { return std::any_cast<std::string>(slot); }

TEST_F(AndroidJniTest, TheFiveMethodsCalledFromJavaReachTheBus) {
  IAndroidCallbackListener listener;
  AndroidJavaObject proxy = AndroidJni::GetProxyObject(listener, env);
  EXPECT_TRUE(env->IsSameObject(AndroidJni::Raw(proxy), AndroidJni::Raw(AndroidJni::GetProxyObject(listener, env))))
      << "a listener has one Java proxy";
  EXPECT_TRUE(env->IsInstanceOf(AndroidJni::Raw(proxy), env->FindClass("com/bramlet/mylibrary/IAndroidCallbackListener")));

  LogCapture log;
  env->CallStaticVoidMethod(driver, env->GetStaticMethodID(driver, "callAll", "(Lcom/bramlet/mylibrary/IAndroidCallbackListener;)V"),
                            AndroidJni::Raw(proxy));
  ASSERT_FALSE(env->ExceptionCheck()) << TakeException(env);

  // Five calls give three records: OnAuthSuccess and OnDeletedLive put nothing on the names the
  // fixture listens to.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].Event, "B2HEventCallBack_DebugLog");
  // Modified UTF-8 would hold U+1F600 as two surrogates of three bytes each; the expected text has
  // the four-byte form.
  EXPECT_EQ(Text(received[0].Objects.at(0)), "debug \u2713 \U0001F600");  // beyond the BMP: not modified UTF-8
  EXPECT_EQ(received[1].Event, "B2HEventCallBack_Broadcast");
  EXPECT_EQ(Text(received[1].Objects.at(0)), "broadcast 文本");
  EXPECT_EQ(received[2].Event, "B2HEventCallBack_OnCreated");
  ASSERT_EQ(received[2].Objects.size(), 1u);
  const auto created = std::any_cast<AndroidJavaObject>(received[2].Objects[0]);
  EXPECT_EQ(created.ClassName(), "java.lang.StringBuilder");
  jobject lastCreated = env->GetStaticObjectField(driver, env->GetStaticFieldID(driver, "lastCreated", "Ljava/lang/Object;"));
  EXPECT_TRUE(env->IsSameObject(AndroidJni::Raw(created), lastCreated));

  // DebugLog, OnAuthSuccess and OnDeletedLive log nothing; OnCreated logs the
  // handle, not the object's contents.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"broadcast 文本", "AndroidJavaObject(java.lang.StringBuilder)"}));
  // Events are delivered directly on the calling thread; nothing is queued for another one.
  for (const Received& r : received) {
    EXPECT_EQ(r.JavaThread, "main");
    EXPECT_EQ(r.NativeThread, std::this_thread::get_id());
  }
}

TEST_F(AndroidJniTest, BroadcastsRunOnTheJavaThreadThatCalled) {
  IAndroidCallbackListener listener;
  AndroidJavaObject proxy = AndroidJni::GetProxyObject(listener, env);
  LogCapture log;
  // The listener appends to `received` without a lock, so reading it after this call needs the
  // worker to be done by the time broadcastFromWorker returns.
  env->CallStaticVoidMethod(driver,
                            env->GetStaticMethodID(driver, "broadcastFromWorker", "(Lcom/bramlet/mylibrary/IAndroidCallbackListener;Ljava/lang/String;)V"),
                            AndroidJni::Raw(proxy), env->NewStringUTF("from the worker"));
  ASSERT_FALSE(env->ExceptionCheck()) << TakeException(env);

  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Event, "B2HEventCallBack_Broadcast");
  EXPECT_EQ(Text(received[0].Objects.at(0)), "from the worker");
  EXPECT_EQ(received[0].JavaThread, "callback-worker");
  EXPECT_NE(received[0].NativeThread, std::this_thread::get_id());
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"from the worker"}));
}

// An interface whose run() no C++ method is registered for.
class BareRunnable : public AndroidProxy {
 public:
  // The name takes the dotted form, unlike the slashes of FindClass. The proxy can be made
  // although nothing is registered for run(); the lack shows when run() is called.
  BareRunnable() : AndroidProxy("java.lang.Runnable") {}
};

TEST_F(AndroidJniTest, ArgumentsAndErrorsAtTheJavaEdge) {
  IAndroidCallbackListener listener;
  AndroidJavaObject proxy = AndroidJni::GetProxyObject(listener, env);
  BareRunnable runnable;
  AndroidJavaObject runnableProxy = AndroidJni::GetProxyObject(runnable, env);
  // Added after the fixture's recorder, so the recorder has already stored the event when this one
  // throws. The C++ exception must not unwind through Java frames; the test expects it as a Java
  // RuntimeException carrying the interface, the method and the message.
  B2HEventLib::AddListener("B2HEventCallBack_Broadcast", EventAction([](EventObjects& objects) {
    if (std::any_cast<std::string>(objects.at(0)) == "fail") throw std::runtime_error("module handler failed");
  }));
  jstring javaString = env->NewStringUTF("passed as an Object");
  jstring fail = env->NewStringUTF("fail");

  struct Case {
    const AndroidJavaObject& target;
    const char* method;
    jobject arg;
    std::string result;
  };
  // Five calls leave three records. The null string and the unregistered run() are refused before
  // anything reaches the bus; the other three calls are broadcast. Argument numbers in the
  // messages count from 1.
  const std::vector<Case> cases = {
      {proxy, "OnBroadcast", fail,
       "java.lang.RuntimeException: com.bramlet.mylibrary.IAndroidCallbackListener.OnBroadcast: module handler failed"},
      {proxy, "OnBroadcast", nullptr,
       "java.lang.IllegalArgumentException: com.bramlet.mylibrary.IAndroidCallbackListener.OnBroadcast: argument 1 is "
       "null, expected a string"},
      {runnableProxy, "run", nullptr, "java.lang.IllegalArgumentException: java.lang.Runnable: no method \"run\""},
      {proxy, "OnCreated", nullptr, "ok"},     // a Java null is the null handle
      {proxy, "OnCreated", javaString, "ok"},  // declared Object: a handle even for a String
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.target, c.method, c.arg), c.result) << c.method;

  ASSERT_EQ(received.size(), 3u);  // the failing broadcast's recorder ran first, then the two OnCreated
  const auto null = std::any_cast<AndroidJavaObject>(received[1].Objects.at(0));
  const auto string = std::any_cast<AndroidJavaObject>(received[2].Objects.at(0));
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(string.ClassName(), "java.lang.String");
  EXPECT_TRUE(env->IsSameObject(AndroidJni::Raw(string), javaString));
  B2HEventLib::RemoveAllListener("B2HEventCallBack_Broadcast");
}

TEST_F(AndroidJniTest, ADestroyedListenerIsCutLooseFromItsProxy) {
  auto listener = std::make_unique<IAndroidCallbackListener>();
  AndroidJavaObject proxy = AndroidJni::GetProxyObject(*listener, env);
  jstring msg = env->NewStringUTF("too late");
  EXPECT_EQ(Call(proxy, "DebugLog", msg), "ok");
  // The test still holds the proxy, so Java can call it after the C++ object is gone. Such a call
  // has to end in a Java exception, and `received` staying at 1 shows that it did not reach the
  // bus.
  listener.reset();
  EXPECT_EQ(Call(proxy, "DebugLog", msg),
            "java.lang.IllegalStateException: com.bramlet.mylibrary.IAndroidCallbackListener.DebugLog: the native object "
            "behind this proxy has been destroyed");
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(AndroidJniTest, BindingToAnUnfitInterfaceFails) {
  struct Case {
    const char* interfaceName;
    const char* message;
  };
  const Case cases[] = {
      {"com.example.Missing",
       "AndroidJni: binding to Java interface com.example.Missing: java.lang.ClassNotFoundException: com.example.Missing"},
      {"java.lang.String",
       "AndroidJni: binding to Java interface java.lang.String: java.lang.IllegalArgumentException: java.lang.String is "
       "not an interface"},
      {"java.lang.Comparable",
       "AndroidJni: binding to Java interface java.lang.Comparable: java.lang.IllegalArgumentException: "
       "java.lang.Comparable.compareTo returns int; a native proxy's methods return void"},
  };
  for (const Case& c : cases) {
    // Construction stays outside the try: the error is expected from GetProxyObject, where the
    // binding is made.
    AndroidProxy unfit(c.interfaceName);
    try {
      (void)AndroidJni::GetProxyObject(unfit, env);
      ADD_FAILURE() << "bound to " << c.interfaceName;
    } catch (const AndroidProxyError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // A Java exception left pending would spoil the JNI calls of the next case, so the binding
    // must have cleared it.
    EXPECT_FALSE(env->ExceptionCheck());
  }
}

TEST_F(AndroidJniTest, AHandleMayBeReleasedOnAThreadTheJvmDoesNotKnow) {
  jclass objectClass = env->FindClass("java/lang/Object");
  jobject object = env->NewObject(objectClass, env->GetMethodID(objectClass, "<init>", "()V"));
  AndroidJavaObject handle = AndroidJni::Wrap(env, object);
  EXPECT_EQ(handle.ToString(), "AndroidJavaObject(java.lang.Object)");

  // A weak reference lets the test watch the object without keeping it alive. It is taken while
  // the local one still exists; once that is deleted, the handle's reference is the one that holds
  // the object.
  jobject weak = env->NewWeakGlobalRef(object);
  env->DeleteLocalRef(object);
  // The handle is moved, not copied, so the test's thread keeps no reference. Assigning an empty
  // handle releases it on a thread that was never attached to the JVM, and `mutable` is what
  // permits that assignment.
  std::thread native([moved = std::move(handle)]() mutable { moved = AndroidJavaObject(); });
  native.join();
  // With the global reference gone the object can be collected.
  jclass system = env->FindClass("java/lang/System");
  // System.gc() is a request, not a command, so it is tried up to 20 times, until the weak
  // reference compares equal to null.
  for (int i = 0; i < 20 && !env->IsSameObject(weak, nullptr); ++i) {
    env->CallStaticVoidMethod(system, env->GetStaticMethodID(system, "gc", "()V"));
  }
  EXPECT_TRUE(env->IsSameObject(weak, nullptr)) << "the global reference was not deleted";
  env->DeleteWeakGlobalRef(weak);
}

}  // namespace
