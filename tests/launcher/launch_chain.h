#pragma once
// A booted first scene against a test server: the engine, the scene
// "Scenes/Launch" with its App and message box, and views of what the user
// and the log see.

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/ui/button.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/text.h"
#include "engine/web_request.h"
#include "launcher/app.h"
#include "launcher/hotfix.h"
#include "launcher/reference_collector.h"
#include "tests/launcher/launcher_test_support.h"

namespace launcher_test {

inline constexpr const char* kBoxPath = "App/Canvas/Root_0/UILaunch/UICommon_MessageBox";

class LaunchChain {
 public:
  AppFolder Folder;
  TestServer Server;
  LogCapture Log;
  std::unique_ptr<Engine> Eng;

  // Starts the engine and loads the first scene. Requests give up after one
  // second without data, so a hung server shows quickly.
  void Boot(bool mobile = true, const std::string& appVersion = "1.3.0") {
    Eng = std::make_unique<Engine>(Folder.Config(mobile, appVersion));
    Eng->WebRequests().SetDefaultTimeouts({2, 1});
    Eng->GetScene().Load("Scenes/Launch");
  }

  [[nodiscard]] std::shared_ptr<SceneObject> Box() const { return SceneObject::Find(kBoxPath); }
  [[nodiscard]] bool BoxShown() const {
    auto box = Box();
    return box && box->ActiveSelf();
  }
  [[nodiscard]] std::string BoxText() const {
    return Box()->GetComponent<ReferenceCollector>()->Get("Text_Content")->GetComponent<Text>()->TextUtf8();
  }
  [[nodiscard]] Button& Retry() const {
    return *Box()->GetComponent<ReferenceCollector>()->Get("Button_Retry")->GetComponent<Button>();
  }
  [[nodiscard]] static bool Started() { return App::Hotfix().ModuleStarted(); }

  // Runs frames until the module started or the box is up.
  bool Settle() {
    return TickUntil(*Eng, [&] { return Started() || BoxShown(); });
  }

  [[nodiscard]] int CountLines(const std::string& text) const {
    int n = 0;
    for (const auto& line : Log.Texts()) n += line == text ? 1 : 0;
    return n;
  }
  // The log without its progress lines and with durations as "#", for
  // comparing whole runs: both depend on the machine's speed.
  [[nodiscard]] std::vector<std::string> SteadyTexts() const {
    static const std::regex duration(R"(\d+\.\d+ s\b)");
    std::vector<std::string> texts;
    for (const auto& line : Log.Texts())
      if (!line.starts_with("downloading ")) texts.push_back(std::regex_replace(line, duration, "# s"));
    return texts;
  }
  [[nodiscard]] std::string Dump() const {
    std::string all;
    for (const auto& line : Log.Lines()) all += "  [" + std::string(LogLevelName(line.Level)) + "] " + line.Text + "\n";
    return all;
  }
};

}  // namespace launcher_test
