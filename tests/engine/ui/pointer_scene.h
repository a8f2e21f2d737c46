#pragma once
// The pointer suites' scene: a 1280 x 720 screen, a canvas at scale 2 with a
// button on it, an image that takes pointers on its right half only, and a
// component that records its drag events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_events.h"

namespace {

// Takes pointers on its right half only.
class RightHalfImage : public Image {
 public:
  bool IsRaycastLocationValid(Vec2 screenPoint, const Camera* eventCamera) override {
    Vec2 local;
    ScreenPointToLocalPointInRectangle(*GetRectTransform(), screenPoint, local, eventCamera);
    return local.x >= 0;
  }
};

class DragProbe : public Component, public BeginDragHandler, public DragHandler, public EndDragHandler {
 public:
  std::vector<std::string> Calls;
  void OnBeginDrag(const PointerEvent& e) override { Calls.push_back("begin " + Text(e.Position)); }
  void OnDrag(const PointerEvent& e) override { Calls.push_back("drag " + Text(e.Delta)); }
  void OnEndDrag(const PointerEvent& e) override { Calls.push_back("end " + Text(e.Position)); }

 private:
  static std::string Text(Vec2 v) { return std::to_string(static_cast<int>(v.x)) + "," + std::to_string(static_cast<int>(v.y)); }
};

// A 1280 x 720 screen; the canvas at scale 2 is 640 x 360 units. The button
// is 100 x 50 units at anchored position (50, 0): on screen x 640..840,
// y 310..410.
class UiPointerEvents : public ::testing::Test {
 protected:
  UiPointerEvents() {
    canvasObject = SceneObject::Create("Canvas");
    canvasObject->AddComponent<Canvas>()->SetScaleFactor(2);
    buttonObject = SceneObject::Create("Button_Retry", canvasObject);
    auto rt = buttonObject->AddComponent<RectTransform>();
    rt->SetSizeDelta({100, 50});
    rt->SetAnchoredPosition({50, 0});
    image = buttonObject->AddComponent<Image>();
    button = buttonObject->AddComponent<Button>();
    button->OnClick().AddListener([this] { ++clicks; });
  }
  void Click(Vec2 p) {
    EventSystem::Current()->InjectPointerClick(p);
    engine.Tick(0.1);
  }

  Engine engine;
  std::shared_ptr<SceneObject> canvasObject, buttonObject;
  std::shared_ptr<Image> image;
  std::shared_ptr<Button> button;
  int clicks = 0;
};

}  // namespace
