#pragma once
// AndroidJni: the JNI half of the Android bridge. Present only in builds that
// found a JDK (SHELL_HAVE_JNI); everything else in bridge/ builds without it.
//
//   IAndroidCallbackListener listener;
//   AndroidJavaObject proxy = AndroidJni::GetProxyObject(listener, env);
//   env->CallStaticVoidMethod(sdk, setListener, AndroidJni::Raw(proxy));  // hand it to Java
//
// Needs the bridge's Java classes (shell-bridge.jar: com.bramlet.engine.
// AndroidProxyHandler and the interfaces in java/) on the JVM's class path.
// The native method of AndroidProxyHandler is registered on first use, so the
// host needs no System.loadLibrary of libshell.
//
// Threads: every call takes the JNIEnv of the calling thread. The first
// GetProxyObject caches the bridge's classes through that thread's class
// loader; make it from a thread that sees the app's classes (the main thread).
// GetProxyObject on one proxy is for one thread at a time (it creates the Java
// proxy on first use); Wrap, Raw and the conversions may run on any attached
// thread.
//
// Errors: a Java exception raised by a call made here is cleared and rethrown as
// AndroidProxyError carrying the Java exception's text.

#include <jni.h>

#include <string>

#include "bridge/android_java_object.h"
#include "bridge/android_proxy.h"

class AndroidJni {
 public:
  AndroidJni() = delete;

  // The Java object implementing the proxy's interface, created on the first
  // call and owned by the proxy afterwards (the handle shares it). Throws
  // AndroidProxyError when the interface cannot be found or is no interface
  // whose methods all return void.
  [[nodiscard]] static AndroidJavaObject GetProxyObject(AndroidProxy& proxy, JNIEnv* env);

  // A handle of `object` (a new global reference); null gives the null handle.
  [[nodiscard]] static AndroidJavaObject Wrap(JNIEnv* env, jobject object);

  // The handle's global reference; nullptr for the null handle. Valid while the
  // handle, or a copy of it, lives.
  [[nodiscard]] static jobject Raw(const AndroidJavaObject& object) noexcept;

  // A Java string as UTF-8 (through UTF-16, so characters beyond the BMP come
  // out right, unlike JNI's modified UTF-8).
  [[nodiscard]] static std::string ToUtf8(JNIEnv* env, jstring text);
  [[nodiscard]] static jstring ToJava(JNIEnv* env, const std::string& utf8);
};
