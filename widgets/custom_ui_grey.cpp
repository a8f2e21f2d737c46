/*
 * Switches a branch between one shared grey material and the default: SetIsGray drops repeated
 * states, SetGray walks the images and texts, and grayMaterial creates the material or updates its
 * weights.
 */
#include "widgets/custom_ui_grey.h"

#include "engine/component_registry.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/scene_object.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

SHELL_REGISTER_COMPONENT(CustomUIGrey);

void CustomUIGrey::SetIsGray(bool value) {
  if (value == _isGray) return;
  _isGray = value;
  SetGray(value);
}

void CustomUIGrey::SetGray(bool isGray) {
  // Called once per element, so the shared material is first created when there is an element to
  // turn grey.
  const auto material = [&] { return isGray ? grayMaterial() : nullptr; };
  for (const auto& image : Object().GetComponentsInChildren<Image>()) image->SetMaterial(material());
  for (const auto& text : Object().GetComponentsInChildren<Text>()) text->SetMaterial(material());
}

const std::shared_ptr<Material>& CustomUIGrey::grayMaterial() {
  if (!_defaultGrayMaterial) _defaultGrayMaterial = std::make_shared<Material>(Shader::Find(kGrayShader));
  _defaultGrayMaterial->SetColor(kColorDotProperty, ColorDot);
  return _defaultGrayMaterial;
}
