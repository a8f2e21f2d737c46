#pragma once
// Shader: how the renderer turns a graphic's sampled texture and vertex
// colour into a pixel. Shaders are found by name in a fixed registry:
//
//   auto gray = std::make_shared<Material>(Shader::Find("UI/Gray"));
//   gray->SetColor("_ColorDot", {0.299f, 0.587f, 0.114f, 1});
//
// The registry holds:
//   "UI/Default"  texture x vertex colour (ShaderKind::Default);
//   "UI/Gray"     the same, then red, green and blue replaced by their grey
//                 value dot(rgb, _ColorDot.rgb), alpha kept
//                 (ShaderKind::Gray; colour property "_ColorDot", default
//                 kDefaultColorDot).
// Find gives nullptr for any other name and logs it once per name, so that a
// material made from the result falls back to "UI/Default" visibly in the log.
//
// Shaders are immutable and live for the whole process. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

enum class ShaderKind { Default, Gray };

class Shader {
 public:
  static constexpr const char* kDefaultName = "UI/Default";
  static constexpr const char* kGrayName = "UI/Gray";
  // The grey shader's colour property and its default weights.
  static constexpr const char* kColorDotProperty = "_ColorDot";
  static constexpr ColorF kDefaultColorDot{0.299f, 0.587f, 0.114f, 1};

  struct ColorProperty {
    std::string Name;
    ColorF Default;
  };

  Shader(std::string name, ShaderKind kind, std::vector<ColorProperty> properties);

  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }
  [[nodiscard]] ShaderKind Kind() const noexcept { return m_Kind; }
  // The colour properties the shader reads, with their defaults.
  [[nodiscard]] const std::vector<ColorProperty>& ColorProperties() const noexcept { return m_Properties; }

  // The registered shader of that name; nullptr (and a log line) when none.
  [[nodiscard]] static std::shared_ptr<const Shader> Find(std::string_view name);
  // "UI/Default".
  [[nodiscard]] static const std::shared_ptr<const Shader>& Default();

 private:
  std::string m_Name;
  ShaderKind m_Kind;
  std::vector<ColorProperty> m_Properties;
};
