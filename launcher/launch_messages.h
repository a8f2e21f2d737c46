#pragma once
// The launcher's message box and every text it shows, with an English line
// for each that says what failed and what to check (for a log reader, and
// for a run without a window, where nobody reads the box).
//
//   Log::Info(std::string(LaunchMessages::Explain(LaunchMessages::kDownloadFailedText)));

#include <string_view>

struct LaunchMessages {
  static constexpr const char* kMessageBoxPath = "App/Canvas/Root_0/UILaunch/UICommon_MessageBox";

  static constexpr const char* kVersionFailedText = "获取服务器版本失败，请检查网络连接！";
  static constexpr const char* kUpdatingText = "版本更新中请稍后重试！";
  static constexpr const char* kManualUpdateText = "当前版本不是最新版本，请手动下载最新版本！";
  static constexpr const char* kDownloadFailedText = "获取服务器信息失败，请检查网络连接！";
  // Texts of the cases the launcher reports on its own account.
  static constexpr const char* kBadVersionText = "版本信息错误，请稍后重试！";
  static constexpr const char* kWriteFailedText = "文件写入失败，请检查存储空间后重试！";
  static constexpr const char* kSignatureFailedText = "游戏模块校验失败，请稍后重试！";
  static constexpr const char* kLoadFailedText = "游戏加载失败，请重试！";

  // What failed and what to check, for a box text above; a general line for any other.
  [[nodiscard]] static std::string_view Explain(std::string_view boxText) noexcept;
};
