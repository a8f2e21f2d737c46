#pragma once
// The UI suites' scene: a root canvas with elements of a given size under
// it, and a graphic that counts its mesh builds (and can fail one).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace {

class CountingGraphic : public Graphic {
 public:
  int Builds = 0;
  bool Throw = false;

 protected:
  void OnPopulateMesh(VertexStream& toFill) override {
    ++Builds;
    if (Throw) throw std::runtime_error("mesh build failed");
    Graphic::OnPopulateMesh(toFill);
  }
};

class UiGraphic : public ::testing::Test {
 protected:
  UiGraphic() {
    canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
  }
  std::shared_ptr<SceneObject> Element(const char* name, Vec2 size, Vec2 pivot = {0.5f, 0.5f}) {
    auto object = SceneObject::Create(name, canvasObject);
    auto rt = object->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetPivot(pivot);
    return object;
  }

  Engine engine;
  std::shared_ptr<SceneObject> canvasObject;
  std::shared_ptr<Canvas> canvas;
};

}  // namespace
