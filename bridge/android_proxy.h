#pragma once
// AndroidProxy: the engine's base for a C++ object that implements a Java
// interface, so that the Java side can call it through that interface.
//
//   class MyListener : public AndroidProxy {
//    public:
//     MyListener() : AndroidProxy("com.example.IMyListener") {
//       RegisterMethod("OnText", &MyListener::OnText);
//     }
//     void OnText(const std::string& text);
//   };
//
// A derived class binds to the interface by its fully qualified name and
// registers its methods under the interface's method names. Each call from the
// Java side arrives as Invoke(methodName, args) and is dispatched by name.
//
// Arguments: one std::any per Java argument. A parameter that the Java
// interface declares as String arrives as std::string (UTF-8); any other Java
// object arrives as an AndroidJavaObject handle; a Java null arrives empty.
// A registered method's parameters take std::string, AndroidJavaObject (an empty
// slot gives the null handle) or any other value type held by the slot; a null
// where a string is expected is refused.
//
// Errors: Invoke throws AndroidProxyError when the name is no registered
// method, or when the arguments do not fit it (count or type); the message
// names the interface, the method and the argument. Whatever the method itself
// throws passes through unchanged. At the JNI edge nothing crosses into Java as
// a C++ exception: AndroidProxyError becomes java.lang.IllegalArgumentException,
// any other error java.lang.RuntimeException, each with the message.
//
// The Java side: with JNI (bridge/android_jni.h), AndroidJni::GetProxyObject
// creates a java.lang.reflect.Proxy implementing the interface whose
// invocation handler calls back into this object. Methods of the interface
// return void.
//
// Threads: calls arrive on the Java thread that made them, with that thread's
// JNIEnv; nothing is moved to another thread and nothing is locked. The method
// table is fixed once the constructor has run, so concurrent calls are as safe
// as the methods they reach.
//
// Ownership: the C++ object owns its Java proxy (a global reference). Destroying
// the C++ object cuts the proxy loose: later Java calls throw
// IllegalStateException instead of reaching freed memory. Destroy it only while
// no call is in progress.

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/android_java_object.h"

// The arguments of one call from the Java side.
using ProxyArgs = std::vector<std::any>;

// A call that names no method of the proxy or does not fit the method.
class AndroidProxyError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class AndroidProxy {
 public:
  explicit AndroidProxy(std::string javaInterface);
  virtual ~AndroidProxy();
  AndroidProxy(const AndroidProxy&) = delete;
  AndroidProxy& operator=(const AndroidProxy&) = delete;

  // Fully qualified name of the Java interface, e.g. "com.example.IMyListener".
  [[nodiscard]] const std::string& JavaInterface() const noexcept { return m_JavaInterface; }

  // Calls the method registered under `methodName` with `args`.
  void Invoke(std::string_view methodName, const ProxyArgs& args);

  [[nodiscard]] bool HasMethod(std::string_view methodName) const;

 protected:
  // Registers `method` of the derived class T under `name`. Call from T's
  // constructor only.
  template <class T, class... P>
  void RegisterMethod(std::string name, void (T::*method)(P...)) {
    static_assert(std::is_base_of_v<AndroidProxy, T>, "RegisterMethod: the method must belong to a class derived from AndroidProxy");
    Method entry;
    entry.Arity = sizeof...(P);
    entry.Call = [method](AndroidProxy& self, std::string_view methodName, const ProxyArgs& args) {
      CallWith<T, P...>(static_cast<T&>(self), method, methodName, args, std::index_sequence_for<P...>{});
    };
    m_Methods.insert_or_assign(std::move(name), std::move(entry));
  }

 private:
  friend class AndroidJni;
  struct JavaSide;  // the Java proxy and its handler; defined with the JNI code

  struct Method {
    std::size_t Arity = 0;
    std::function<void(AndroidProxy&, std::string_view, const ProxyArgs&)> Call;
  };

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };

  template <class T, class... P, std::size_t... I>
  static void CallWith(T& self, void (T::*method)(P...), std::string_view methodName, const ProxyArgs& args,
                       std::index_sequence<I...>) {
    (self.*method)(Argument<std::remove_cvref_t<P>>(self, methodName, args, I)...);
  }

  template <class V>
  static V Argument(const AndroidProxy& self, std::string_view methodName, const ProxyArgs& args, std::size_t index) {
    const std::any& slot = args[index];
    if (const V* value = std::any_cast<V>(&slot)) return *value;
    if constexpr (std::is_same_v<V, AndroidJavaObject>) {
      if (!slot.has_value()) return AndroidJavaObject();
    }
    self.ThrowBadArgument(methodName, index, slot, ExpectedName<V>());
  }

  template <class V>
  static std::string ExpectedName() {
    if constexpr (std::is_same_v<V, std::string>) return "a string";
    else if constexpr (std::is_same_v<V, AndroidJavaObject>) return "a Java object";
    else return typeid(V).name();
  }

  [[noreturn]] void ThrowBadArgument(std::string_view methodName, std::size_t index, const std::any& slot,
                                     const std::string& expected) const;

  std::string m_JavaInterface;
  std::unordered_map<std::string, Method, NameHash, std::equal_to<>> m_Methods;
  std::shared_ptr<JavaSide> m_Java;  // created on first GetProxyObject
};
