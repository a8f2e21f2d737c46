#pragma once
// SettingsReader: the one reader of a component's settings in a scene file.
// Every component's Deserialize reads its keys through it, so that every
// component accepts the same shapes and every bad value fails the same way;
// settings assets (the channel settings), sprite sheets, the font
// configuration and the module's message list read their JSON through it too.
//
//   void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override {
//     SettingsReader read(settings, ctx, *this);
//     read.Read("spacing", m_Spacing);                      // absent: m_Spacing stays
//     read.ReadEnum("movementType", m_Movement, {{"Elastic", Movement::Elastic}, {"Clamped", Movement::Clamped}});
//     read.ReadComponent("content", m_Content);             // "App/Canvas/Content" -> its RectTransform
//   }
//
// Shapes (a key that is absent or null leaves the field as it was):
//   bool                 true / false
//   int, uint32, float, double   a number; integers must be whole and in range,
//                        floats finite
//   std::string          a string; std::u16string the same, converted from UTF-8
//   Vec2, Vec3           [x, y] / [x, y, z] ([x, y] gives z = 0)
//   ColorF               [r, g, b] (alpha 1) or [r, g, b, a], nominally 0..1,
//                        or "#RRGGBB" / "#RRGGBBAA"
//   RectF                [x, y, width, height] or {"x", "y", "width", "height"}
//   enumerations         by name, from the table the component gives
//   object references    a path string from the file's roots (see
//                        SceneReadContext); "" is no object
//   component references the same path; the first component of the type on
//                        that object, which must exist
//   std::vector<T>       a list of any value shape above
//   lists of records     ForEach: a list of objects, each read by its own
//                        reader whose errors name "key[i].field"
//
// Errors: a value of the wrong shape, an unknown name or a reference to
// nothing throws SettingsError, whose message names the file, the object, the
// component and the key, and says what was expected and what was found:
//   Scenes/Launch.json: object "App/Canvas", component "Canvas", setting
//   "scaleFactor": must be above 0, got -1
// The scene loader passes the message on as it is; nothing of the file joins
// the scene. Fail() lets a component report its own checks the same way.
//
// Cost: a key lookup in the JSON object per Read. Main thread only; a reader
// lives for one Deserialize call and holds its arguments by reference.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/types.h"
#include "engine/scene_read_context.h"

class Component;
class SceneObject;

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsReader {
 public:
  // `component` names the reader's component in messages (its type name and
  // its object's path). `ctx` resolves object references.
  SettingsReader(const nlohmann::json& settings, const SceneReadContext& ctx, const Component& component);
  // For settings outside a scene (a settings asset): `owner` names them in
  // messages; object references fail.
  SettingsReader(const nlohmann::json& settings, std::string source, std::string owner);

  // Throws SettingsError unless the settings are a JSON object (or null, when
  // `nullIsEmpty`: no settings at all).
  void RequireObject(bool nullIsEmpty = true) const;

  [[nodiscard]] bool Has(std::string_view key) const;
  [[nodiscard]] const nlohmann::json& Json() const noexcept { return m_Settings; }
  // The raw value of `key` for a shape of the caller's own (report a bad one
  // with Fail); nullptr when the key is absent or null.
  [[nodiscard]] const nlohmann::json* Value(std::string_view key) const { return Find(key); }

  // Sets `out` from `key` and returns true; returns false and leaves `out`
  // when the key is absent or null.
  bool Read(std::string_view key, bool& out) const;
  bool Read(std::string_view key, int& out) const;
  bool Read(std::string_view key, std::uint32_t& out) const;
  bool Read(std::string_view key, float& out) const;
  bool Read(std::string_view key, double& out) const;
  bool Read(std::string_view key, std::string& out) const;
  bool Read(std::string_view key, std::u16string& out) const;
  bool Read(std::string_view key, Vec2& out) const;
  bool Read(std::string_view key, Vec3& out) const;
  bool Read(std::string_view key, ColorF& out) const;
  bool Read(std::string_view key, RectF& out) const;
  template <class T>
  bool Read(std::string_view key, std::vector<T>& out) const {
    const nlohmann::json* list = FindList(key);
    if (!list) return false;
    std::vector<T> items(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) Convert((*list)[i], Indexed(key, i), items[i]);
    out = std::move(items);
    return true;
  }

  // The value of `key`, or `fallback` when absent.
  template <class T>
  [[nodiscard]] T Get(std::string_view key, T fallback) const {
    Read(key, fallback);
    return fallback;
  }

  // An enumeration by name: `names` pairs each accepted name with its value.
  template <class E>
  bool ReadEnum(std::string_view key, E& out, std::initializer_list<std::pair<std::string_view, E>> names) const {
    const nlohmann::json* value = Find(key);
    if (!value) return false;
    std::string known;
    if (value->is_string())
      for (const auto& [name, enumerator] : names) {
        if (name == value->get_ref<const std::string&>()) {
          out = enumerator;
          return true;
        }
      }
    for (const auto& [name, enumerator] : names) known += (known.empty() ? "" : ", ") + std::string(name);
    Fail(key, "must be one of " + known + "; got " + value->dump());
  }

  // An object reference; nullptr for "".
  bool ReadObject(std::string_view key, std::shared_ptr<SceneObject>& out) const;
  bool ReadObject(std::string_view key, std::weak_ptr<SceneObject>& out) const;
  // A component reference: the first T on the referenced object.
  template <class T>
  bool ReadComponent(std::string_view key, std::shared_ptr<T>& out) const {
    std::shared_ptr<SceneObject> object;
    if (!ReadObject(key, object)) return false;
    if (!object) {
      out = nullptr;
      return true;
    }
    auto component = object->template GetComponent<T>();
    if (!component) Fail(key, "object \"" + object->Path() + "\" has no " + ReadableTypeName(typeid(T)));
    out = std::move(component);
    return true;
  }
  template <class T>
  bool ReadComponent(std::string_view key, std::weak_ptr<T>& out) const {
    std::shared_ptr<T> strong;
    if (!ReadComponent(key, strong)) return false;
    out = strong;
    return true;
  }

  // Calls `each(record, index)` for every entry of the list `key`, each entry
  // a JSON object read by `record`. Returns false when the key is absent.
  template <class F>
  bool ForEach(std::string_view key, F&& each) const {
    const nlohmann::json* list = FindList(key);
    if (!list) return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
      SettingsReader record(*this, (*list)[i], Indexed(key, i));
      record.RequireObject();
      each(static_cast<const SettingsReader&>(record), i);
    }
    return true;
  }

  // Throws SettingsError for `key` with `problem` ("must be above 0, got -1").
  [[noreturn]] void Fail(std::string_view key, const std::string& problem) const;

 private:
  // A record of a list: messages name "parent[i].key".
  SettingsReader(const SettingsReader& parent, const nlohmann::json& settings, std::string prefix);

  [[nodiscard]] const nlohmann::json* Find(std::string_view key) const;
  [[nodiscard]] const nlohmann::json* FindList(std::string_view key) const;
  [[nodiscard]] static std::string Indexed(std::string_view key, std::size_t index);

  // Converts one JSON value; `key` names it in errors.
  void Convert(const nlohmann::json& value, std::string_view key, bool& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, int& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, std::uint32_t& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, float& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, double& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, std::string& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, std::u16string& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, Vec2& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, Vec3& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, ColorF& out) const;
  void Convert(const nlohmann::json& value, std::string_view key, RectF& out) const;
  template <class T>
  bool ReadOne(std::string_view key, T& out) const {
    const nlohmann::json* value = Find(key);
    if (!value) return false;
    Convert(*value, key, out);
    return true;
  }

  const nlohmann::json& m_Settings;
  const SceneReadContext* m_Context = nullptr;
  std::string m_Where;   // "file: object \"path\", component \"Type\""
  std::string m_Prefix;  // "data[2]." inside a list's record
};
