/*
 * Draws the launch screen's progress line by polling. OnStart looks up the child objects and notes
 * the time; each OnLateUpdate then gathers the launcher's state into Inputs, Describe turns that
 * into a View without touching the scene, and Show writes only what differs from what is on
 * screen.
 */
#include "launcher/launch_status.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/application.h"
#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "launcher/app.h"
#include "launcher/hotfix.h"
#include "launcher/launch_messages.h"

SHELL_REGISTER_COMPONENT(LaunchStatus);

namespace {

// Units are decimal: 999 gives "999 B" and 1500 gives "1.5 KB".
std::string Size(double bytes) {
  if (bytes < 1000) return fmt::format("{:.0f} B", bytes);
  if (bytes < 1e6) return fmt::format("{:.1f} KB", bytes / 1e3);
  return fmt::format("{:.1f} MB", bytes / 1e6);
}

}  // namespace

LaunchStatus::View LaunchStatus::Describe(const Inputs& in) {
  View view;
  if (in.ModuleStarted || in.MessageBoxShown) return view;
  view.Visible = true;
  const UpdateDllManager::DownloadProgress& p = in.Progress;
  if (p.Active) {
    view.State = "Dll需要更新";
    // A negative fraction means there is no percentage to show; view.Fraction then keeps its -1,
    // which hides the bar.
    const double fraction = p.Fraction();
    if (fraction >= 0) {
      view.Fraction = std::clamp(fraction, 0.0, 1.0);
      // Rounded down so that 100% appears only at the end: 999 of 1000 bytes reads 99%.
      view.Detail = fmt::format("downloading the module: {:.0f}% ({} of {})", std::floor(100 * view.Fraction),
                                Size(static_cast<double>(p.ReceivedBytes)), Size(static_cast<double>(p.TotalBytes)));
    } else {
      view.Detail = "downloading the module: " + Size(static_cast<double>(p.ReceivedBytes));
    }
  } else if (in.NeedsDownload && p.ReceivedBytes > 0) {
    // Received bytes with no active transfer mean the download is over. This test must come after
    // the Active one, or a running download would read as finished.
    view.State = "Dll更新完成";
    view.Detail = "loading the module";
    view.Fraction = 1;
  } else if (in.SecondsSinceStart < App::kEntryWaitSeconds) {
    view.State = "starting";
    // Rounded up, so 0.2 s left reads "1 s"; the strict comparison above keeps it from reaching 0.
    view.Detail = fmt::format("the version check begins in {:.0f} s", std::ceil(App::kEntryWaitSeconds - in.SecondsSinceStart));
  } else {
    view.State = "CheckVersion";
    view.Detail = "checking the version with the resource server";
  }
  return view;
}

void LaunchStatus::OnStart() {
  m_StartedAt = Time::Now();
  const SceneObject& self = Object();
  m_Content = self.FindChild("Content");
  auto label = [&](const char* path) {
    auto object = self.FindChild(path);
    return object ? object->GetComponent<Text>() : nullptr;
  };
  m_State = label("Content/Text_State");
  m_Detail = label("Content/Text_Detail");
  m_Bar = self.FindChild("Content/Bar");
  if (auto fill = self.FindChild("Content/Bar/Fill")) m_Fill = fill->GetComponent<RectTransform>();
}

void LaunchStatus::OnLateUpdate() {
  Inputs in;
  in.SecondsSinceStart = Time::Now() - m_StartedAt;
  const auto box = SceneObject::Find(LaunchMessages::kMessageBoxPath);
  in.MessageBoxShown = box && box->ActiveSelf();
  in.ModuleStarted = App::Hotfix().ModuleStarted();
  in.NeedsDownload = UpdateDllManager::Instance().IsNeedDllUpdate;
  in.Progress = UpdateDllManager::Instance().Progress();
  Show(Describe(in));
}

void LaunchStatus::Show(const View& view) {
  if (m_Content && m_Content->ActiveSelf() != view.Visible) m_Content->SetActive(view.Visible);
  if (!view.Visible) return;
  if (m_State && m_State->TextUtf8() != view.State) m_State->SetTextUtf8(view.State);
  if (m_Detail && m_Detail->TextUtf8() != view.Detail) m_Detail->SetTextUtf8(view.Detail);
  if (m_Bar && m_Bar->ActiveSelf() != (view.Fraction >= 0)) m_Bar->SetActive(view.Fraction >= 0);
  // The fraction is narrowed to float before comparing, just as when it is stored. A double such
  // as 0.1 differs from its float value and would set the anchor again every frame.
  if (m_Fill && view.Fraction >= 0 && m_Fill->AnchorMax().x != static_cast<float>(view.Fraction))
    m_Fill->SetAnchorMax({static_cast<float>(view.Fraction), 1});
}
