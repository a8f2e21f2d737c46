#pragma once
// A horizontal strip for the snapping scroll views, built in code: a view of
// `viewWidth` x 100 in the middle of a 1280 x 720 screen and a content of
// `contentWidth` x 100 hanging from the view's left edge, split into `count`
// equally wide children. Drag() drives it through the EventSystem.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

template <class View>
class StripScene : public ::testing::Test {
 protected:
  static constexpr double kDt = 1.0 / 60;

  // Builds the strip; the first frame runs the start hooks.
  std::shared_ptr<View> Build(float contentWidth, float viewWidth, int count, bool inertia = true,
                              float startX = 0) {
    Screen::SetSize(1280, 720);
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto viewObject = SceneObject::Create("View", canvas);
    viewObject->AddComponent<RectTransform>()->SetSizeDelta({viewWidth, 100});
    viewObject->AddComponent<Image>();
    view = viewObject->AddComponent<View>();
    auto contentObject = SceneObject::Create("Content", viewObject);
    content = contentObject->AddComponent<RectTransform>();
    content->SetAnchorMin({0, 0.5f});
    content->SetAnchorMax({0, 0.5f});
    content->SetPivot({0, 0.5f});
    content->SetSizeDelta({contentWidth, 100});
    content->SetAnchoredPosition({startX, 0});
    const float width = contentWidth / static_cast<float>(count);
    for (int i = 0; i < count; ++i) {
      auto child = SceneObject::Create("Item" + std::to_string(i), contentObject)->AddComponent<RectTransform>();
      child->SetAnchorMin({0, 0.5f});
      child->SetAnchorMax({0, 0.5f});
      child->SetPivot({0, 0.5f});
      child->SetSizeDelta({width, 100});
      child->SetAnchoredPosition({width * static_cast<float>(i), 0});
    }
    view->SetContent(content);
    view->SetVertical(false);
    view->SetInertia(inertia);
    engine.Tick(kDt);
    return view;
  }

  // Presses in the view, moves DragThreshold px along x (the drag begins),
  // then `pixels` more in `steps` moves, one a frame; releases in the next
  // frame unless `release` is false.
  void Drag(float pixels, int steps, bool release = true) {
    auto events = EventSystem::Current();
    Vec2 at{640, 360};
    events->InjectPointerDown(at);
    engine.Tick(kDt);
    at.x += pixels < 0 ? -events->DragThreshold : events->DragThreshold;
    events->InjectPointerMove(at);
    engine.Tick(kDt);
    for (int i = 0; i < steps; ++i) {
      at.x += pixels / static_cast<float>(steps);
      events->InjectPointerMove(at);
      engine.Tick(kDt);
    }
    pointer = at;
    if (release) Release();
  }
  void Release() {
    EventSystem::Current()->InjectPointerUp(pointer);
    engine.Tick(kDt);
  }
  void Frames(int n, double dt = kDt) {
    for (int i = 0; i < n; ++i) engine.Tick(dt);
  }
  [[nodiscard]] float Pos() { return view->HorizontalNormalizedPosition(); }
  [[nodiscard]] float ScaleOf(int child) const {
    return content->Object().Children()[static_cast<std::size_t>(child)]->LocalScale().x;
  }

  Engine engine;
  std::shared_ptr<View> view;
  std::shared_ptr<RectTransform> content;
  Vec2 pointer;
};
