/*
 * Keeps the fixed table of shaders and answers lookups by name with a linear scan over it. Find
 * and Default hand out shared pointers to the same entries, so a shader's identity is stable
 * across calls.
 */
#include "engine/render/shader.h"

#include <set>

#include "core/log.h"

Shader::Shader(std::string name, ShaderKind kind, std::vector<ColorProperty> properties)
    : m_Name(std::move(name)), m_Kind(kind), m_Properties(std::move(properties)) {}

namespace {

// Built on the first call. Default() returns the front entry, so the default shader must stay
// first.
const std::vector<std::shared_ptr<const Shader>>& Registry() {
  static const std::vector<std::shared_ptr<const Shader>> shaders{
      std::make_shared<const Shader>(Shader::kDefaultName, ShaderKind::Default, std::vector<Shader::ColorProperty>{}),
      std::make_shared<const Shader>(
          Shader::kGrayName, ShaderKind::Gray,
          std::vector<Shader::ColorProperty>{{Shader::kColorDotProperty, Shader::kDefaultColorDot}}),
  };
  return shaders;
}

}  // namespace

std::shared_ptr<const Shader> Shader::Find(std::string_view name) {
  for (const auto& shader : Registry())
    if (shader->Name() == name) return shader;
  static std::set<std::string, std::less<>> reported;
  // insert reports true only for a name not yet in the set.
  if (reported.insert(std::string(name)).second) Log::Warning("Shader.Find: no shader named \"" + std::string(name) + "\"");
  return nullptr;
}

const std::shared_ptr<const Shader>& Shader::Default() { return Registry().front(); }
