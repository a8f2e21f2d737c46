/*
 * Builds UI elements in code by setting anchors, pivot and size on an object's RectTransform, with
 * Panel creating the object first and placing it through Place.
 */
#include "engine/ui/ui_builder.h"

namespace {

// Reuses a RectTransform the object already has, so placing an element again changes it in place.
std::shared_ptr<RectTransform> RectOf(SceneObject& object) {
  auto rect = object.GetComponent<RectTransform>();
  return rect ? rect : object.AddComponent<RectTransform>();
}

}  // namespace

std::shared_ptr<RectTransform> UiBuilder::Place(SceneObject& object, RectF rect) {
  auto t = RectOf(object);
  t->SetAnchorMin({0, 0});
  t->SetAnchorMax({0, 0});
  t->SetPivot({0, 0});
  t->SetSizeDelta({rect.width, rect.height});
  t->SetAnchoredPosition({rect.x, rect.y});
  return t;
}

std::shared_ptr<RectTransform> UiBuilder::Stretch(SceneObject& object) {
  auto t = RectOf(object);
  t->SetAnchorMin({0, 0});
  t->SetAnchorMax({1, 1});
  t->SetOffsetMin({0, 0});
  t->SetOffsetMax({0, 0});
  return t;
}

std::shared_ptr<Image> UiBuilder::Panel(std::string name, SceneObject& parent, RectF rect, ColorF colour) {
  // shared_from_this needs a parent that a shared_ptr already owns.
  auto object = SceneObject::Create(std::move(name), parent.shared_from_this());
  Place(*object, rect);
  auto image = object->AddComponent<Image>();
  image->SetColor(colour);
  return image;
}
