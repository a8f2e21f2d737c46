/*
 * Turns the values of a JSON object into typed fields. Read goes through ReadOne, which looks the
 * key up with Find and hands a present value to the Convert overload chosen by the field's type.
 * Composite shapes convert their parts with the float overload, so its range check holds for them
 * too. Errors leave as SettingsError, their text put together from m_Where, fixed at construction,
 * and m_Prefix, which grows with each nested record.
 */
#include "engine/settings_reader.h"

#include <cmath>
#include <limits>

#include "core/utf.h"
#include "engine/component.h"
#include "engine/scene_object.h"

namespace {

// Run before the elements are converted, so that a wrong element is reported with the whole
// expected shape. An empty list passes, which is why callers test the size first.
bool AllNumbers(const nlohmann::json& value) {
  for (const auto& v : value)
    if (!v.is_number()) return false;
  return true;
}

// Gives -1 for anything but a hex digit, which cannot be mistaken for a value from 0 to 15.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SettingsReader::SettingsReader(const nlohmann::json& settings, const SceneReadContext& ctx, const Component& component)
    : m_Settings(settings), m_Context(&ctx) {
  m_Where = ctx.Source() + ": ";
  // A component without an object is still named in messages, just without the object part.
  if (auto object = component.ObjectPtr()) m_Where += "object \"" + object->Path() + "\", ";
  m_Where += "component \"" + component.TypeName() + "\"";
}

// m_Context stays null here, which is how ReadObject knows that it cannot resolve a path.
SettingsReader::SettingsReader(const nlohmann::json& settings, std::string source, std::string owner)
    : m_Settings(settings), m_Where(std::move(source) + ": " + std::move(owner)) {}

// The trailing dot lets Fail append a key directly. A record "data[2]" of a top-level reader gets
// the prefix "data[2].", and a record "items[0]" inside it gets "data[2].items[0].".
SettingsReader::SettingsReader(const SettingsReader& parent, const nlohmann::json& settings, std::string prefix)
    : m_Settings(settings), m_Context(parent.m_Context), m_Where(parent.m_Where), m_Prefix(parent.m_Prefix + prefix + ".") {}

void SettingsReader::RequireObject(bool nullIsEmpty) const {
  if (m_Settings.is_object() || (nullIsEmpty && m_Settings.is_null())) return;
  // Drops the trailing dot, so that a bad record is named "data[2]"; a top-level reader has no
  // prefix and names no setting.
  std::string where = m_Prefix.empty() ? "" : m_Prefix.substr(0, m_Prefix.size() - 1);
  throw SettingsError(m_Where + (where.empty() ? "" : ", setting \"" + where + "\"") +
                      ": settings must be a JSON object, got " + m_Settings.dump());
}

void SettingsReader::Fail(std::string_view key, const std::string& problem) const {
  throw SettingsError(m_Where + ", setting \"" + m_Prefix + std::string(key) + "\": " + problem);
}

bool SettingsReader::Has(std::string_view key) const { return Find(key) != nullptr; }

// Settings that are not an object, such as the null RequireObject may accept, read as having no
// keys. The pointer leads into the caller's JSON and is valid only while that stays alive and
// unchanged.
const nlohmann::json* SettingsReader::Find(std::string_view key) const {
  if (!m_Settings.is_object()) return nullptr;
  auto it = m_Settings.find(key);
  if (it == m_Settings.end() || it->is_null()) return nullptr;
  return &*it;
}

// A non-null result is certain to be an array, so callers index it without a check of their own.
const nlohmann::json* SettingsReader::FindList(std::string_view key) const {
  const nlohmann::json* list = Find(key);
  if (list && !list->is_array()) Fail(key, "must be a list, got " + list->dump());
  return list;
}

std::string SettingsReader::Indexed(std::string_view key, std::size_t index) {
  return std::string(key) + "[" + std::to_string(index) + "]";
}

bool SettingsReader::Read(std::string_view key, bool& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, int& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, std::uint32_t& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, float& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, double& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, std::string& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, std::u16string& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, Vec2& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, Vec3& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, ColorF& out) const { return ReadOne(key, out); }
bool SettingsReader::Read(std::string_view key, RectF& out) const { return ReadOne(key, out); }

bool SettingsReader::ReadObject(std::string_view key, std::shared_ptr<SceneObject>& out) const {
  const nlohmann::json* value = Find(key);
  if (!value) return false;
  if (!value->is_string()) Fail(key, "an object reference is a path string, got " + value->dump());
  const std::string& path = value->get_ref<const std::string&>();
  // An empty path clears the reference and counts as read, while an absent key keeps the old one.
  // It is handled before the context test, so it also works for settings outside a scene.
  if (path.empty()) {
    out = nullptr;
    return true;
  }
  if (!m_Context) Fail(key, "object references are read only from scene files");
  // The resolver's error is replaced by one that names the setting. The assignment happens only
  // after the path resolves, so a failure keeps the old reference.
  try {
    out = m_Context->ResolveObjectPath(path);
  } catch (const std::exception&) {
    Fail(key, "no object at \"" + path + "\"");
  }
  return true;
}

bool SettingsReader::ReadObject(std::string_view key, std::weak_ptr<SceneObject>& out) const {
  std::shared_ptr<SceneObject> strong;
  if (!ReadObject(key, strong)) return false;
  out = strong;
  return true;
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, bool& out) const {
  if (!value.is_boolean()) Fail(key, "must be true or false, got " + value.dump());
  out = value.get<bool>();
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, double& out) const {
  if (!value.is_number()) Fail(key, "must be a number, got " + value.dump());
  out = value.get<double>();
  if (!std::isfinite(out)) Fail(key, "must be a finite number, got " + value.dump());
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, float& out) const {
  double d = 0;
  Convert(value, key, d);
  // The test must come before the cast: 1e39 is finite as a double but beyond the largest float,
  // about 3.4e38.
  if (std::abs(d) > std::numeric_limits<float>::max()) Fail(key, "is out of the range of a float: " + value.dump());
  out = static_cast<float>(d);
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, int& out) const {
  // A double holds every 32-bit integer exactly, so the comparisons are exact: 3.0 is accepted as
  // 3, while 3.5 and 2147483648 fail. The range is tested before the cast, whose result would
  // otherwise be undefined.
  double d = 0;
  if (value.is_number()) d = value.get<double>();
  if (!value.is_number() || d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
    Fail(key, "must be a whole number, got " + value.dump());
  out = static_cast<int>(d);
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, std::uint32_t& out) const {
  double d = -1;
  if (value.is_number()) d = value.get<double>();
  // 4294967295 passes and 4294967296 fails, both being exact as doubles.
  if (!value.is_number() || d != std::floor(d) || d < 0 || d > std::numeric_limits<std::uint32_t>::max())
    Fail(key, "must be a whole number from 0 to 4294967295, got " + value.dump());
  out = static_cast<std::uint32_t>(d);
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, std::string& out) const {
  if (!value.is_string()) Fail(key, "must be a string, got " + value.dump());
  out = value.get<std::string>();
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, std::u16string& out) const {
  std::string text;
  Convert(value, key, text);
  // Strict decoding reports malformed text as UtfError, which is turned into a SettingsError so
  // that the message names the setting.
  try {
    out = Utf8ToUtf16(text, Utf::Strict);
  } catch (const UtfError& e) {
    Fail(key, std::string("is not valid UTF-8: ") + e.what());
  }
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, Vec2& out) const {
  if (!value.is_array() || value.size() != 2 || !AllNumbers(value)) Fail(key, "must be [x, y], got " + value.dump());
  // Filled apart from the field, so a failure on the second number does not leave the field half
  // changed.
  Vec2 v;
  Convert(value[0], key, v.x);
  Convert(value[1], key, v.y);
  out = v;
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, Vec3& out) const {
  if (!value.is_array() || value.size() < 2 || value.size() > 3 || !AllNumbers(value))
    Fail(key, "must be [x, y, z] or [x, y], got " + value.dump());
  Vec3 v;
  Convert(value[0], key, v.x);
  Convert(value[1], key, v.y);
  if (value.size() == 3) Convert(value[2], key, v.z);
  out = v;
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, ColorF& out) const {
  static const char* const kShape = "must be [r, g, b], [r, g, b, a], \"#RRGGBB\" or \"#RRGGBBAA\", got ";
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // Counting the '#', only lengths 7 and 9 pass, so the digits come in whole pairs: text[i + 1]
    // stays inside the string and c never exceeds 3.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') Fail(key, kShape + value.dump());
    // Alpha starts at 1 and keeps that value in the six-digit form.
    float channels[4] = {1, 1, 1, 1};
    for (std::size_t i = 1, c = 0; i < text.size(); i += 2, ++c) {
      const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) Fail(key, kShape + value.dump());
      // "#FF8000" gives 15 * 16 + 15 = 255, then 8 * 16 + 0 = 128, then 0, so the channels are 1,
      // about 0.502 and 0.
      channels[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    out = {channels[0], channels[1], channels[2], channels[3]};
    return;
  }
  if (!value.is_array() || value.size() < 3 || value.size() > 4 || !AllNumbers(value)) Fail(key, kShape + value.dump());
  // With three numbers alpha stays 1. Channels are not limited to 0..1, so a value such as 2 is
  // kept.
  ColorF c{0, 0, 0, 1};
  Convert(value[0], key, c.r);
  Convert(value[1], key, c.g);
  Convert(value[2], key, c.b);
  if (value.size() == 4) Convert(value[3], key, c.a);
  out = c;
}

void SettingsReader::Convert(const nlohmann::json& value, std::string_view key, RectF& out) const {
  static const char* const kShape = "must be [x, y, width, height] or {\"x\", \"y\", \"width\", \"height\"}, got ";
  RectF r;
  if (value.is_array()) {
    if (value.size() != 4 || !AllNumbers(value)) Fail(key, kShape + value.dump());
    Convert(value[0], key, r.x);
    Convert(value[1], key, r.y);
    Convert(value[2], key, r.width);
    Convert(value[3], key, r.height);
  } else if (value.is_object()) {
    // All four names are required and other names are ignored. Errors name the rectangle's own
    // key, not the single field.
    for (const auto& [name, field] : {std::pair<const char*, float*>{"x", &r.x}, {"y", &r.y}, {"width", &r.width}, {"height", &r.height}}) {
      auto it = value.find(name);
      if (it == value.end() || !it->is_number()) Fail(key, kShape + value.dump());
      Convert(*it, key, *field);
    }
  } else {
    Fail(key, kShape + value.dump());
  }
  out = r;
}
