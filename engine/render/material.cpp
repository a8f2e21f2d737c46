/*
 * Stores colour overrides by property name, seeded from the shader's defaults.
 */
#include "engine/render/material.h"

#include "engine/render/texture2d.h"

Material::Material(std::shared_ptr<const Shader> shader) : m_Shader(shader ? std::move(shader) : Shader::Default()) {
  // Reads m_Shader because the parameter has been moved from by now.
  for (const auto& property : m_Shader->ColorProperties()) m_Colors.emplace(property.Name, property.Default);
}

void Material::SetColor(std::string_view property, ColorF value) {
  // The map's std::less<> lets find take the string_view directly; a std::string is built only for
  // a new name.
  if (auto it = m_Colors.find(property); it != m_Colors.end()) it->second = value;
  else m_Colors.emplace(std::string(property), value);
}

std::optional<ColorF> Material::GetColor(std::string_view property) const {
  if (auto it = m_Colors.find(property); it != m_Colors.end()) return it->second;
  return std::nullopt;
}

const std::shared_ptr<Material>& Material::Default() {
  static const std::shared_ptr<Material> material = std::make_shared<Material>(Shader::Default());
  return material;
}
