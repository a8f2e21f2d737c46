#pragma once
// Material: a shader with its property values and a main texture; what a
// graphic is drawn with.
//
//   auto grey = std::make_shared<Material>(Shader::Find("UI/Gray"));
//   grey->SetColor("_ColorDot", {0.299f, 0.587f, 0.114f, 1});
//   image->SetMaterial(grey);                  // none again: the default material
//
// A material made from no shader (a failed Shader::Find) uses "UI/Default",
// so the graphic still shows. Colour properties start at the shader's
// defaults; a property the shader does not declare may still be set and read
// (the renderer ignores it). The main texture is none by default: the graphic
// then draws with its own main texture (a sprite's, a font atlas) or white.
//
// Materials are shared by handle between any number of graphics; a change
// shows at the next draw of each. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "engine/render/shader.h"

class Texture2D;

class Material {
 public:
  explicit Material(std::shared_ptr<const Shader> shader);

  [[nodiscard]] const std::shared_ptr<const Shader>& GetShader() const noexcept { return m_Shader; }
  [[nodiscard]] const std::string& Name() const noexcept { return m_Shader->Name(); }

  void SetColor(std::string_view property, ColorF value);
  // The property's value; nullopt when it was never set and the shader does
  // not declare it.
  [[nodiscard]] std::optional<ColorF> GetColor(std::string_view property) const;
  [[nodiscard]] bool HasProperty(std::string_view property) const { return GetColor(property).has_value(); }

  [[nodiscard]] const std::shared_ptr<Texture2D>& MainTexture() const noexcept { return m_MainTexture; }
  void SetMainTexture(std::shared_ptr<Texture2D> texture) { m_MainTexture = std::move(texture); }

  // The shared material graphics without one are drawn with ("UI/Default").
  [[nodiscard]] static const std::shared_ptr<Material>& Default();

 private:
  std::shared_ptr<const Shader> m_Shader;
  std::map<std::string, ColorF, std::less<>> m_Colors;
  std::shared_ptr<Texture2D> m_MainTexture;
};
