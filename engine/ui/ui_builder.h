#pragma once
// UiBuilder: one call to place an element, stretch it over its parent, or
// make a coloured panel or a label, for UI built in code (a game module's
// screen) rather than read from a scene file.
//
//   auto panel = UiBuilder::Panel("SidePanel", *root, {920, 96, 336, 452}, {0.11f, 0.13f, 0.19f, 1});
//   auto title = UiBuilder::Label("Title", panel->Object(), {20, 396, 296, 40}, u"设置 Settings", 26, ColorF::White());
//   UiBuilder::Stretch(background->Object());           // covers its parent, whatever its size
//   auto outlined = UiBuilder::Label<OutLineText>(...);  // any Text subclass
//
// Rectangles are (x, y, width, height) in the parent's units from the
// parent's lower-left corner, y up: Place anchors the element's lower-left
// corner there (anchors and pivot (0, 0)), so the rectangle stays where it is
// when the parent grows to the right or upwards. Each call adds a
// RectTransform to an object that has none. A Label takes no pointer
// (RaycastTarget off), as text laid over a button should not hide it.
//
// Cost: the setters it calls, once; nothing per frame. Main thread only.

#include <memory>
#include <string>
#include <utility>

#include "core/types.h"
#include "engine/scene_object.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

class UiBuilder {
 public:
  // Anchors `object`'s element at its parent's lower-left corner and gives it `rect`.
  static std::shared_ptr<RectTransform> Place(SceneObject& object, RectF rect);
  // Stretches `object`'s element over its parent's rectangle (no margins).
  static std::shared_ptr<RectTransform> Stretch(SceneObject& object);
  // A new child `name` of `parent` at `rect` with an Image of `colour`.
  static std::shared_ptr<Image> Panel(std::string name, SceneObject& parent, RectF rect, ColorF colour);
  // A new child `name` of `parent` at `rect` with a T (Text or a subclass)
  // showing `text` at `size` in `colour`, aligned by `alignment`.
  template <class T = Text>
  static std::shared_ptr<T> Label(std::string name, SceneObject& parent, RectF rect, std::u16string text, int size,
                                  ColorF colour, TextAnchor alignment = TextAnchor::MiddleLeft) {
    auto object = SceneObject::Create(std::move(name), parent.shared_from_this());
    Place(*object, rect);
    auto label = object->template AddComponent<T>();
    label->SetFontSize(size);
    label->SetColor(colour);
    label->SetAlignment(alignment);
    label->SetRaycastTarget(false);
    label->SetText(std::move(text));
    return label;
  }
};
