#pragma once
// Clipboard: the text that copy and paste share. With a window open it is
// the system's clipboard (the window installs its platform's backend);
// without one (headless runs, tests) a process-local text that copy and
// paste within the process still share.
//
//   Clipboard::SetText(u"网络连接失败");
//   std::u16string pasted = Clipboard::Text();
//
// Main thread only.

#include <functional>
#include <string>

class Clipboard {
 public:
  [[nodiscard]] static std::u16string Text();
  static void SetText(const std::u16string& text);

  // What the system clipboard speaks; empty functions restore the
  // process-local text.
  struct Backend {
    std::function<std::u16string()> Get;
    std::function<void(const std::u16string&)> Set;
  };
  static void SetBackend(Backend backend);
};
