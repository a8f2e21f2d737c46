#pragma once
// CustomUIGrey: turns a whole UI branch grey and back: the module's locked
// buttons, unavailable items, offline friends.
//
//   auto grey = lockedItem->AddComponent<CustomUIGrey>();
//   grey->SetIsGray(true);    // every shown Image, then every Text: the grey material
//   grey->SetIsGray(false);   // back to their default material
//
// Turning grey sets the material of every Image and then every Text in this
// object and its active descendants (in the scene's search order) to the
// shared grey material; turning back sets none (the default material).
// Elements in inactive branches are not touched and keep their material when
// shown later. Setting the current state does nothing.
//
// The grey material is one for all instances, made on first use from the
// shader kGrayShader ("UI/Gray", not checked: a missing shader falls back to
// the default one), and given ColorDot as "_ColorDot" on every use, so a
// change of ColorDot reaches it the next time anything turns grey. It lives
// for the whole process. No settings. Main thread only.
//
// Cost: a change walks this object's active descendants once for images and
// once for texts (O(elements below), a list of each); nothing per frame.

#include <memory>

#include "core/types.h"
#include "engine/component.h"

class Material;

class CustomUIGrey : public Component {
 public:
  static constexpr const char* kGrayShader = "UI/Gray";
  static constexpr const char* kColorDotProperty = "_ColorDot";
  static constexpr ColorF kDefaultColorDot{0.299f, 0.587f, 0.114f, 1};

  // The weights handed to the grey shader, shared by all instances.
  static inline ColorF ColorDot = kDefaultColorDot;

  [[nodiscard]] bool isGray() const noexcept { return _isGray; }
  void SetIsGray(bool value);

 private:
  void SetGray(bool isGray);
  [[nodiscard]] static const std::shared_ptr<Material>& grayMaterial();

  bool _isGray = false;
  static inline std::shared_ptr<Material> _defaultGrayMaterial;
};
