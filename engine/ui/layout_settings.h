#pragma once
// Superseded: engine/settings_reader.h (SettingsReader) reads every engine
// component's settings. These few readers stay only for the widgets that
// still include them; new code uses SettingsReader, and this header goes
// once nothing includes it.
//
// A present setting of the wrong shape throws std::runtime_error naming the
// key and the value: the scene loader turns it into a load error.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/types.h"

template <class T>
[[nodiscard]] T ReadSetting(const nlohmann::json& settings, const char* key, T fallback) {
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  try {
    return it->get<T>();
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error(std::string("setting \"") + key + "\" has the wrong type: " + it->dump());
  }
}

// An enumeration stored by name; names[i] is the enumerator of value i.
template <class E>
[[nodiscard]] E ReadEnumSetting(const nlohmann::json& settings, const char* key, std::initializer_list<std::string_view> names,
                                E fallback) {
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  if (it->is_string()) {
    int i = 0;
    for (std::string_view name : names) {
      if (name == it->get<std::string>()) return static_cast<E>(i);
      ++i;
    }
  }
  throw std::runtime_error(std::string("setting \"") + key + "\" names no known value: " + it->dump());
}

[[nodiscard]] inline Vec2 ReadVec2Setting(const nlohmann::json& settings, const char* key, Vec2 fallback) {
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
    throw std::runtime_error(std::string("setting \"") + key + "\" must be [x, y], got " + it->dump());
  return {(*it)[0].get<float>(), (*it)[1].get<float>()};
}

[[nodiscard]] inline ColorF ReadColorSetting(const nlohmann::json& settings, const char* key, ColorF fallback) {
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  if (!it->is_array() || it->size() != 4)
    throw std::runtime_error(std::string("setting \"") + key + "\" must be [r, g, b, a], got " + it->dump());
  for (const auto& c : *it)
    if (!c.is_number()) throw std::runtime_error(std::string("setting \"") + key + "\" must be [r, g, b, a], got " + it->dump());
  return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
}
