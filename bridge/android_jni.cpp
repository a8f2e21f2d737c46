/*
 * Connects C++ proxies and Java objects through JNI in both directions. GetProxyObject has a Java
 * handler built around the address of a C++ proxy and keeps the references in the proxy's
 * JavaSide; Java calls come back through NativeInvoke with that address, which converts the
 * arguments and passes them to the proxy's Invoke. The handler's class and method IDs are looked
 * up once under a mutex. Java exceptions turn into AndroidProxyError here, and C++ exceptions turn
 * into Java ones before control returns to Java. Destructors that release global references go
 * through WithEnv, because they may run on any thread.
 */
#include "bridge/android_jni.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/utf.h"

namespace {

// Runs `fn` with the calling thread's JNIEnv, attaching the thread for the
// moment when it is not attached (a handle may die on a native thread).
template <class F>
void WithEnv(JavaVM* vm, F&& fn) noexcept {
  JNIEnv* env = nullptr;
  jint state = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (state == JNI_OK) {
    fn(env);
    return;
  }
  if (state != JNI_EDETACHED) return;  // no usable JVM: leaking beats crashing
  // A daemon thread doesn't hold up the JVM's shutdown while it is attached.
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
  fn(env);
  // Undoes only the attachment made here; a thread that was already attached returned earlier and
  // must stay attached.
  vm->DetachCurrentThread();
}

// Deletes a JNI local reference at the end of the scope. Otherwise locals pile up until the native
// method returns to Java, or for as long as a native thread stays attached.
template <class T>
struct LocalRef {
  JNIEnv* Env;
  T Ref;
  LocalRef(JNIEnv* env, T ref) : Env(env), Ref(ref) {}
  ~LocalRef() {
    // DeleteLocalRef is among the few JNI calls allowed while an exception is pending, so this
    // also works during error handling.
    if (Ref != nullptr) Env->DeleteLocalRef(Ref);
  }
  // A copy would delete the same reference twice.
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
};

// Clears a pending Java exception and returns its toString().
std::string TakeJavaException(JNIEnv* env) {
  // The order matters: the throwable is fetched first, as clearing forgets it, and cleared before
  // the lookups below, which must not run with an exception pending.
  LocalRef<jthrowable> thrown(env, env->ExceptionOccurred());
  env->ExceptionClear();
  if (thrown.Ref == nullptr) return "unknown Java exception";
  LocalRef<jclass> cls(env, env->GetObjectClass(thrown.Ref));
  jmethodID toString = env->GetMethodID(cls.Ref, "toString", "()Ljava/lang/String;");
  if (toString == nullptr) {
    env->ExceptionClear();
    return "unknown Java exception";
  }
  LocalRef<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(thrown.Ref, toString)));
  // The exception's own toString() may throw or return null; both end in the fixed text, with
  // nothing left pending.
  if (env->ExceptionCheck() || text.Ref == nullptr) {
    env->ExceptionClear();
    return "unknown Java exception";
  }
  return AndroidJni::ToUtf8(env, text.Ref);
}

void ThrowIfJavaException(JNIEnv* env, const std::string& where) {
  if (env->ExceptionCheck()) throw AndroidProxyError(where + ": " + TakeJavaException(env));
}

// Raises a Java exception of class `className` with a UTF-8 message. ThrowNew
// takes modified UTF-8, so the message is built as a real Java string instead.
void ThrowJava(JNIEnv* env, const char* className, const std::string& message) noexcept {
  if (env->ExceptionCheck()) return;  // keep the Java exception that is already on its way
  LocalRef<jclass> cls(env, env->FindClass(className));
  if (cls.Ref == nullptr) return;  // FindClass left its own exception pending
  jmethodID ctor = env->GetMethodID(cls.Ref, "<init>", "(Ljava/lang/String;)V");
  if (ctor == nullptr) return;
  jstring text = nullptr;
  // This function is noexcept, so a failed conversion must not get out; it falls through to the
  // fixed ASCII message, which ThrowNew can take as it is.
  try {
    text = AndroidJni::ToJava(env, message);
  } catch (...) {
    text = nullptr;
  }
  if (text == nullptr) {
    env->ExceptionClear();
    env->ThrowNew(cls.Ref, "native error (message not convertible)");
    return;
  }
  LocalRef<jstring> owned(env, text);
  // When NewObject fails it returns null and leaves its own exception pending, which Java then
  // sees instead.
  LocalRef<jthrowable> error(env, static_cast<jthrowable>(env->NewObject(cls.Ref, ctor, owned.Ref)));
  if (error.Ref != nullptr) env->Throw(error.Ref);
}

constexpr const char* kHandlerClass = "com/bramlet/engine/AndroidProxyHandler";

// The bridge's Java class and methods, cached once per process.
struct HandlerClass {
  // Keeps the class from being unloaded, which would make the method IDs below invalid.
  jclass Class = nullptr;  // global reference
  jmethodID Bind = nullptr;
  jmethodID GetProxy = nullptr;
  jmethodID Detach = nullptr;
};

std::mutex g_HandlerMutex;
HandlerClass g_Handler;

// Declared ahead because Handler() registers its address with the JVM.
void JNICALL NativeInvoke(JNIEnv* env, jclass, jlong target, jstring method, jobjectArray args, jbooleanArray asText);

const HandlerClass& Handler(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(g_HandlerMutex);
  // The reference stays good after the lock is released, because g_Handler isn't written again
  // once Class is set.
  if (g_Handler.Class != nullptr) return g_Handler;
  LocalRef<jclass> cls(env, env->FindClass(kHandlerClass));
  if (cls.Ref == nullptr) {
    throw AndroidProxyError(std::string("AndroidJni: Java class com.bramlet.engine.AndroidProxyHandler not found (is "
                                        "shell-bridge.jar on the class path?): ") +
                            TakeJavaException(env));
  }
  HandlerClass found;
  found.Bind = env->GetStaticMethodID(cls.Ref, "bind", "(JLjava/lang/String;)Lcom/bramlet/engine/AndroidProxyHandler;");
  found.GetProxy = env->GetMethodID(cls.Ref, "getProxy", "()Ljava/lang/Object;");
  found.Detach = env->GetMethodID(cls.Ref, "detach", "()V");
  ThrowIfJavaException(env, "AndroidJni: com.bramlet.engine.AndroidProxyHandler does not match this library");
  // The signature lists what follows env and class in NativeInvoke: J is the proxy's address, then
  // the method name, the Object[] arguments and the boolean[] flags, with V for void. It has to
  // match both the Java declaration and the C++ parameters.
  JNINativeMethod natives[] = {{const_cast<char*>("nativeInvoke"),
                                const_cast<char*>("(JLjava/lang/String;[Ljava/lang/Object;[Z)V"),
                                reinterpret_cast<void*>(&NativeInvoke)}};
  if (env->RegisterNatives(cls.Ref, natives, 1) != JNI_OK) {
    // Reports the Java exception's text if there is one; otherwise the plain error below is
    // thrown.
    ThrowIfJavaException(env, "AndroidJni: registering AndroidProxyHandler.nativeInvoke failed");
    throw AndroidProxyError("AndroidJni: registering AndroidProxyHandler.nativeInvoke failed");
  }
  // `cls` is a local reference that ends with this call, so the cache needs a global one.
  found.Class = static_cast<jclass>(env->NewGlobalRef(cls.Ref));
  g_Handler = found;
  return g_Handler;
}

// Turns ("id", account, null) with flags (true, false, false) into a string, an object handle and
// a default-constructed entry. A null array gives an empty list.
ProxyArgs ConvertArguments(JNIEnv* env, jobjectArray args, jbooleanArray asText) {
  ProxyArgs converted;
  if (args == nullptr) return converted;
  const jsize count = env->GetArrayLength(args);
  converted.reserve(static_cast<std::size_t>(count));
  std::vector<jboolean> text(static_cast<std::size_t>(count), JNI_FALSE);
  // Without a flag for each argument the flags all stay false, and non-null arguments become
  // object handles. Reading past a shorter array would raise a Java exception.
  if (asText != nullptr && count > 0 && env->GetArrayLength(asText) >= count) {
    env->GetBooleanArrayRegion(asText, 0, count, text.data());
  }
  for (jsize i = 0; i < count; ++i) {
    LocalRef<jobject> arg(env, env->GetObjectArrayElement(args, i));
    // Tested before the flag, so a null string gives the same empty entry as a null object.
    if (arg.Ref == nullptr) {
      converted.emplace_back();
    } else if (text[static_cast<std::size_t>(i)] == JNI_TRUE) {
      converted.emplace_back(AndroidJni::ToUtf8(env, static_cast<jstring>(arg.Ref)));
    } else {
      converted.emplace_back(AndroidJni::Wrap(env, arg.Ref));
    }
  }
  return converted;
}

// AndroidProxyHandler.nativeInvoke: the one way into C++ from a proxy call.
// Nothing escapes as a C++ exception.
void JNICALL NativeInvoke(JNIEnv* env, jclass, jlong target, jstring method, jobjectArray args, jbooleanArray asText) {
  // Reverses the casts made in GetProxyObject. The number is a plain address that keeps nothing
  // alive, so the proxy must still exist when the call arrives.
  auto* proxy = reinterpret_cast<AndroidProxy*>(static_cast<std::intptr_t>(target));
  // Declared outside the try so that the handlers can name the method; it is still empty if
  // converting the name was what failed.
  std::string methodName;
  try {
    methodName = AndroidJni::ToUtf8(env, method);
    ProxyArgs converted = ConvertArguments(env, args, asText);
    proxy->Invoke(methodName, converted);
  } catch (const AndroidProxyError& e) {
    // A C++ exception must not unwind through the JVM's frames, so each handler raises a Java one,
    // which takes effect when this function returns.
    ThrowJava(env, "java/lang/IllegalArgumentException", e.what());
  } catch (const std::exception& e) {
    ThrowJava(env, "java/lang/RuntimeException", proxy->JavaInterface() + "." + methodName + ": " + e.what());
  } catch (...) {
    ThrowJava(env, "java/lang/RuntimeException",
              proxy->JavaInterface() + "." + methodName + ": unknown native exception");
  }
}

}  // namespace

struct AndroidJavaObject::Ref {
  // The JavaVM is stored rather than a JNIEnv, because an env is valid only on its own thread and
  // the last handle may die on another.
  JavaVM* Vm = nullptr;
  jobject Global = nullptr;

  Ref(JavaVM* vm, jobject global) : Vm(vm), Global(global) {}
  ~Ref() {
    WithEnv(Vm, [this](JNIEnv* env) { env->DeleteGlobalRef(Global); });
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

struct AndroidProxy::JavaSide {
  JavaVM* Vm = nullptr;
  jobject Handler = nullptr;  // global
  jobject Proxy = nullptr;    // global
  jmethodID Detach = nullptr;

  ~JavaSide() {
    WithEnv(Vm, [this](JNIEnv* env) {
      if (Handler != nullptr) {
        // Java code may still hold the proxy object after this, so the handler is told to detach
        // before its reference is dropped.
        env->CallVoidMethod(Handler, Detach);
        // An exception left pending would surface in whatever unrelated code destroyed the proxy.
        if (env->ExceptionCheck()) env->ExceptionClear();
        env->DeleteGlobalRef(Handler);
      }
      if (Proxy != nullptr) env->DeleteGlobalRef(Proxy);
    });
  }
};

AndroidJavaObject AndroidJni::GetProxyObject(AndroidProxy& proxy, JNIEnv* env) {
  // Later calls wrap the same Java object again, each handle with a global reference of its own.
  if (proxy.m_Java) return Wrap(env, proxy.m_Java->Proxy);
  const HandlerClass& handler = Handler(env);
  const std::string where = "AndroidJni: binding to Java interface " + proxy.JavaInterface();

  LocalRef<jstring> name(env, ToJava(env, proxy.JavaInterface()));
  // The proxy's address travels as a Java long and returns as `target` in NativeInvoke, so the
  // proxy must not move while it is bound.
  LocalRef<jobject> bound(env, env->CallStaticObjectMethod(handler.Class, handler.Bind,
                                                           static_cast<jlong>(reinterpret_cast<std::intptr_t>(&proxy)),
                                                           name.Ref));
  ThrowIfJavaException(env, where);
  LocalRef<jobject> object(env, env->CallObjectMethod(bound.Ref, handler.GetProxy));
  ThrowIfJavaException(env, where);

  auto side = std::make_shared<AndroidProxy::JavaSide>();
  if (env->GetJavaVM(&side->Vm) != JNI_OK) throw AndroidProxyError(where + ": no JavaVM for this JNIEnv");
  side->Detach = handler.Detach;
  // `bound` and `object` are locals that end with this call. The handler is kept for detach, the
  // proxy for handing out.
  side->Handler = env->NewGlobalRef(bound.Ref);
  side->Proxy = env->NewGlobalRef(object.Ref);
  // Set after bind and getProxy have succeeded, so an exception from either leaves the proxy
  // unbound and a later call tries again.
  proxy.m_Java = std::move(side);
  return Wrap(env, proxy.m_Java->Proxy);
}

AndroidJavaObject AndroidJni::Wrap(JNIEnv* env, jobject object) {
  AndroidJavaObject handle;
  if (object == nullptr) return handle;
  const std::string where = "AndroidJni::Wrap";
  LocalRef<jclass> cls(env, env->GetObjectClass(object));
  // The class of a class object is java.lang.Class, so getName is found without FindClass and
  // doesn't depend on a class loader.
  LocalRef<jclass> classClass(env, env->GetObjectClass(cls.Ref));
  jmethodID getName = env->GetMethodID(classClass.Ref, "getName", "()Ljava/lang/String;");
  ThrowIfJavaException(env, where);
  LocalRef<jstring> name(env, static_cast<jstring>(env->CallObjectMethod(cls.Ref, getName)));
  ThrowIfJavaException(env, where);
  handle.m_ClassName = ToUtf8(env, name.Ref);

  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) throw AndroidProxyError(where + ": no JavaVM for this JNIEnv");
  // Made after the name lookups, so a failure in those has no global reference to release.
  jobject global = env->NewGlobalRef(object);
  if (global == nullptr) throw AndroidProxyError(where + ": out of JNI global references");
  handle.m_Ref = std::make_shared<const AndroidJavaObject::Ref>(vm, global);
  return handle;
}

jobject AndroidJni::Raw(const AndroidJavaObject& object) noexcept {
  return object.m_Ref ? object.m_Ref->Global : nullptr;
}

std::string AndroidJni::ToUtf8(JNIEnv* env, jstring text) {
  if (text == nullptr) return {};
  // Counts UTF-16 units, not characters: "a" followed by U+1F600 has length 3 and becomes 5 bytes
  // of UTF-8.
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  static_assert(sizeof(jchar) == sizeof(char16_t), "jchar is a UTF-16 code unit");
  // Copies into the buffer, so there are no pinned characters to release afterwards.
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  return Utf16ToUtf8(units);
}

jstring AndroidJni::ToJava(JNIEnv* env, const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  // The length is passed explicitly, so a zero character inside the text doesn't cut it short. The
  // result is a local reference that the caller has to release.
  jstring text = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  if (text == nullptr) ThrowIfJavaException(env, "AndroidJni::ToJava");
  return text;
}
