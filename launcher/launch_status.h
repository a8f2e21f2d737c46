#pragma once
// LaunchStatus: the launch screen's line on what the start-up chain is doing,
// so that the seconds before the module runs are not a blank screen.
//
// It sits on "App/Canvas/Root_0/UILaunch/LaunchStatus" in the first scene,
// with these children (found by name; a missing one is simply not drawn):
//   Content              shown while there is something to say
//   Content/Text_State   the state, in the launcher's own words where it has them
//   Content/Text_Detail  what happens now, with the figures
//   Content/Bar/Fill     a bar whose right anchor is the download's fraction
//
// The states, read each frame from the launcher's public state (Describe):
//   starting       the app's five-second wait (App::kEntryWaitSeconds), counted down
//   checking       the version check, until a download or the module starts
//   downloading    "Dll需要更新" with UpdateDllManager::Progress(): percentage
//                  and sizes, the bar filled; the size alone while unknown
//   loading        "Dll更新完成", after the download, until Launch.Start returned
// Nothing is shown once the module has started (its own screen takes over) or
// while the message box shows (the box says what failed).
//
// Cost: one Describe and at most three label sets per frame; a label whose
// text did not change is not rebuilt. Threads: main thread only.

#include <memory>
#include <string>

#include "engine/component.h"
#include "launcher/update_dll_manager.h"

class Text;
class RectTransform;

class LaunchStatus : public Component {
 public:
  static constexpr const char* kPath = "App/Canvas/Root_0/UILaunch/LaunchStatus";

  // What the chain is doing, as far as the launch screen can tell.
  struct Inputs {
    double SecondsSinceStart = 0;  // since the first scene started
    bool MessageBoxShown = false;
    bool ModuleStarted = false;
    bool NeedsDownload = false;  // UpdateDllManager::IsNeedDllUpdate
    UpdateDllManager::DownloadProgress Progress;
  };
  struct View {
    bool Visible = false;
    std::string State;
    std::string Detail;
    double Fraction = -1;  // the bar's fill in 0..1; -1: no bar
  };
  [[nodiscard]] static View Describe(const Inputs& inputs);

 protected:
  void OnStart() override;
  // After the tasks of the frame, so that a box shown this frame hides the line at once.
  void OnLateUpdate() override;

 private:
  void Show(const View& view);

  double m_StartedAt = 0;
  std::shared_ptr<SceneObject> m_Content;
  std::shared_ptr<Text> m_State;
  std::shared_ptr<Text> m_Detail;
  std::shared_ptr<SceneObject> m_Bar;
  std::shared_ptr<RectTransform> m_Fill;
};
