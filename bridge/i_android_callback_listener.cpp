/*
 * Forwards calls from the Java side to B2HEventLib. The constructor ties each method name to its
 * handler, AndroidProxy::Invoke picks the handler, and the handler wraps its argument in a fresh
 * array that lives until Broadcast returns.
 */
#include "bridge/i_android_callback_listener.h"

#include "bridge/android_callback_event.h"
#include "bridge/b2h_event_lib.h"
#include "core/log.h"

IAndroidCallbackListener::IAndroidCallbackListener() : AndroidProxy(InterfaceName) {
  RegisterMethod("DebugLog", &IAndroidCallbackListener::DebugLog);
  RegisterMethod("OnBroadcast", &IAndroidCallbackListener::OnBroadcast);
  RegisterMethod("OnCreated", &IAndroidCallbackListener::OnCreated);
  RegisterMethod("OnAuthSuccess", &IAndroidCallbackListener::OnAuthSuccess);
  RegisterMethod("OnDeletedLive", &IAndroidCallbackListener::OnDeletedLive);
}

void IAndroidCallbackListener::DebugLog(const std::string& msg) {
  B2HEventLib::Broadcast(AndroidCallback_Event::B2HEventCallBack_DebugLog, EventObjects{msg});
}

void IAndroidCallbackListener::OnBroadcast(const std::string& msg) {
  // Logged before the broadcast, so the message is recorded even when a listener throws.
  Log::Info(msg);
  B2HEventLib::Broadcast(AndroidCallback_Event::B2HEventCallBack_Broadcast, EventObjects{msg});
}

void IAndroidCallbackListener::OnCreated(const AndroidJavaObject& msg) {
  Log::Info(msg.ToString());
  B2HEventLib::Broadcast(AndroidCallback_Event::B2HEventCallBack_OnCreated, EventObjects{msg});
}

// Does nothing, yet stays registered: without an entry, Invoke would throw AndroidProxyError for
// this name.
void IAndroidCallbackListener::OnAuthSuccess(const std::string&) {}

void IAndroidCallbackListener::OnDeletedLive(const std::string&) {}
