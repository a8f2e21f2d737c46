#pragma once
// IAndroidCallbackListener: the shell's implementation of the Android side's
// listener interface "com.bramlet.mylibrary.IAndroidCallbackListener". The
// module creates it and hands its Java proxy to the Android side; each call that
// arrives is rebroadcast on B2HEventLib under a name of AndroidCallback_Event,
// with a new one-element array holding the call's argument.
//
//   B2HEventLib::AddListener(AndroidCallback_Event::B2HEventCallBack_Broadcast, &OnAndroidBroadcast);
//   auto listener = std::make_unique<IAndroidCallbackListener>();
//   AndroidJavaObject proxy = AndroidJni::GetProxyObject(*listener, env);  // keep it while Java needs the ref
//   env->CallStaticVoidMethod(sdk, setListener, AndroidJni::Raw(proxy));
//
//   Java call              broadcast                     log
//   DebugLog(String)       B2HEventCallBack_DebugLog     nothing
//   OnBroadcast(String)    B2HEventCallBack_Broadcast    the message, as information
//   OnCreated(Object)      B2HEventCallBack_OnCreated    the handle's text form, e.g.
//                          (slot: AndroidJavaObject)     "AndroidJavaObject(java.lang.Object)"
//   OnAuthSuccess(String)  nothing                       nothing
//   OnDeletedLive(String)  nothing                       nothing
//
// Strings in the broadcast array are std::string (UTF-8). A listener's
// exception reaches the Java caller as a RuntimeException (see AndroidProxy).
//
// Ownership: the module owns the listener; the Java proxy stays usable while
// the listener lives (see AndroidProxy for what happens after).
//
// Threads: each broadcast runs on the Java thread that called the listener,
// which may be any thread of the Android side. B2HEventLib takes no lock, so
// the Android side and the module must not use the bus from two threads at once.

#include <string>

#include "bridge/android_java_object.h"
#include "bridge/android_proxy.h"

class IAndroidCallbackListener : public AndroidProxy {
 public:
  static constexpr const char* InterfaceName = "com.bramlet.mylibrary.IAndroidCallbackListener";

  IAndroidCallbackListener();

  void DebugLog(const std::string& msg);
  void OnBroadcast(const std::string& msg);
  void OnCreated(const AndroidJavaObject& msg);
  void OnAuthSuccess(const std::string& msg);
  void OnDeletedLive(const std::string& msg);
};
