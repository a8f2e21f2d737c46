#pragma once
// Names of the events that the Android side's callbacks are rebroadcast under on
// B2HEventLib. Each value is its own member name. The first three are offered to
// the module for its own use; the shell broadcasts only the last three (from
// IAndroidCallbackListener's DebugLog, OnBroadcast and OnCreated).

#include <string_view>

class AndroidCallback_Event {
 public:
  AndroidCallback_Event() = delete;

  static constexpr std::string_view AndroidCallBack_BillingResponse_OK = "AndroidCallBack_BillingResponse_OK";
  static constexpr std::string_view AndroidCallBack_ConnectSuccess = "AndroidCallBack_ConnectSuccess";
  static constexpr std::string_view AndroidCallBack_SignInSuccess = "AndroidCallBack_SignInSuccess";
  static constexpr std::string_view B2HEventCallBack_DebugLog = "B2HEventCallBack_DebugLog";
  static constexpr std::string_view B2HEventCallBack_Broadcast = "B2HEventCallBack_Broadcast";
  static constexpr std::string_view B2HEventCallBack_OnCreated = "B2HEventCallBack_OnCreated";
};
