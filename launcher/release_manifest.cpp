/*
 * Turns manifest text into a checked ReleaseManifest and back. Parse walks the JSON from the root
 * through small readers that fetch a field, check it and throw through Bad with the field's full
 * path, so a half-filled manifest does not reach the caller. ReadFile serves the module,
 * signature, patch, resource and rollout entries alike, which keeps their path, size and hash
 * rules the same. ToJson writes the fields as they are, without checks, so its output reads back
 * only if the values keep those rules.
 */
#include "launcher/release_manifest.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "launcher/version.h"

namespace {

using json = nlohmann::json;

constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 30;

[[noreturn]] void Bad(const std::string& field, const std::string& why) {
  throw std::invalid_argument("manifest: " + field + ": " + why);
}

// `where` is the path so far with its dot already on it: "patches[0]." and "base" give
// "patches[0].base" in the message. At the root it is empty.
const json& Field(const json& object, const std::string& where, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) Bad(where + name, "missing");
  return *it;
}

std::string Text(const json& object, const std::string& where, const char* name) {
  const json& v = Field(object, where, name);
  if (!v.is_string()) Bad(where + name, "must be a text");
  return v.get<std::string>();
}

std::string RevisionText(const json& object, const std::string& where, const char* name) {
  std::string text = Text(object, where, name);
  try {
    const Version v = Version::Parse(text);
    if (v.Revision() < 0) Bad(where + name, "\"" + text + "\" has no revision");
    // Returns the version's own spelling, not the file's text, because ReleasePublisher::Verify
    // compares revisions as text.
    return v.ToString();
  } catch (const std::invalid_argument&) {
    Bad(where + name, "not a version");
  }
}

std::uint64_t Size(const json& object, const std::string& where, const char* name) {
  const json& v = Field(object, where, name);
  // The unsigned test refuses negative and fractional numbers before the value is read. The limit
  // itself is allowed: 1073741824 passes, 1073741825 does not.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > kMaxSize) Bad(where + name, "must be a whole number of bytes up to 1 GiB");
  return v.get<std::uint64_t>();
}

std::string Hash(const json& object, const std::string& where, const char* name) {
  std::string h = Text(object, where, name);
  bool ok = h.size() == 64;
  // Capitals are refused because hashes are compared as plain text elsewhere; one spelling per
  // hash keeps that comparison right.
  for (char c : h) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!ok) Bad(where + name, "must be 64 lowercase hex digits");
  return h;
}

ReleaseManifest::File ReadFile(const json& object, const std::string& where) {
  if (!object.is_object()) Bad(where, "must be an object");
  ReleaseManifest::File f;
  f.Path = Text(object, where + ".", "path");
  if (!ReleaseManifest::IsSafePath(f.Path)) Bad(where + ".path", "not a plain relative path");
  f.Size = Size(object, where + ".", "size");
  f.Sha256 = Hash(object, where + ".", "sha256");
  return f;
}

std::optional<ReleaseManifest::File> ReadOptionalFile(const json& root, const char* name) {
  auto it = root.find(name);
  // Absent and null both mean "not offered". Anything else must be a complete file entry, so a
  // damaged optional entry fails the whole manifest.
  if (it == root.end() || it->is_null()) return std::nullopt;
  return ReadFile(*it, name);
}

json FileJson(const ReleaseManifest::File& f) { return {{"path", f.Path}, {"size", f.Size}, {"sha256", f.Sha256}}; }

bool IsSafePart(std::string_view part) noexcept {
  // The test on the first character is what stops "." and ".."; dots further in are fine, so
  // "a..b" passes.
  if (part.empty() || part.size() > 100 || part.front() == '.') return false;
  for (char c : part)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

bool ReleaseManifest::IsSafeName(std::string_view name) noexcept { return IsSafePart(name); }

bool ReleaseManifest::IsSafePath(std::string_view path) noexcept {
  if (path.empty() || path.size() > 400) return false;
  std::size_t start = 0;
  // Cuts the path at each slash. "res/words.kwa" gives "res" (slash at 3, next start 4) and then
  // "words.kwa", which has no slash after it and ends the loop. "/res" and "res/" each yield an
  // empty part and are refused.
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!IsSafePart(part)) return false;  // also refuses "", ".", ".." and hidden names
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

ReleaseManifest ReleaseManifest::Parse(std::string_view text) {
  json root;
  try {
    // Parser errors become the same invalid_argument as a bad field, so callers have one exception
    // type to handle for bad text.
    root = json::parse(text);
  } catch (const json::exception& e) {
    Bad("(whole file)", std::string("not JSON: ") + e.what());
  }
  if (!root.is_object()) Bad("(whole file)", "must be an object");
  const json& format = Field(root, "", "format");
  if (!format.is_number_integer() || format.get<int>() != kFormat) Bad("format", "must be " + std::to_string(kFormat));
  ReleaseManifest m;
  m.Revision = RevisionText(root, "", "revision");
  m.Module = ReadFile(Field(root, "", "module"), "module");
  m.Signature = ReadFile(Field(root, "", "signature"), "signature");
  m.Debug = ReadOptionalFile(root, "debug");
  m.Compressed = ReadOptionalFile(root, "compressed");
  if (auto it = root.find("patches"); it != root.end()) {
    if (!it->is_array()) Bad("patches", "must be a list");
    for (std::size_t i = 0; i < it->size(); ++i) {
      const std::string where = "patches[" + std::to_string(i) + "]";
      const json& p = (*it)[i];
      if (!p.is_object()) Bad(where, "must be an object");
      Patch patch;
      patch.Base = RevisionText(p, where + ".", "base");
      patch.BaseSize = Size(p, where + ".", "base_size");
      patch.BaseSha256 = Hash(p, where + ".", "base_sha256");
      // A patch entry is flat: the delta's path, size and hash sit beside "base" in the same
      // object, so the entry itself is handed to ReadFile.
      patch.Delta = ReadFile(p, where);
      m.Patches.push_back(std::move(patch));
    }
  }
  if (auto it = root.find("resources"); it != root.end()) {
    if (!it->is_array()) Bad("resources", "must be a list");
    for (std::size_t i = 0; i < it->size(); ++i) {
      const std::string where = "resources[" + std::to_string(i) + "]";
      const json& r = (*it)[i];
      if (!r.is_object()) Bad(where, "must be an object");
      Resource resource;
      resource.Name = Text(r, where + ".", "name");
      if (!IsSafeName(resource.Name)) Bad(where + ".name", "not a plain file name");
      // m.Resources holds just the entries before this one, so the second of two equal names is
      // the one reported. Names become file names in one folder, where two equal ones would
      // collide.
      for (const auto& seen : m.Resources)
        if (seen.Name == resource.Name) Bad(where + ".name", "\"" + resource.Name + "\" is listed twice");
      resource.Data = ReadFile(r, where);
      if (auto s = r.find("signature"); s != r.end() && !s->is_null()) resource.Signature = ReadFile(*s, where + ".signature");
      m.Resources.push_back(std::move(resource));
    }
  }
  if (auto it = root.find("rollout"); it != root.end() && !it->is_null()) {
    if (!it->is_object()) Bad("rollout", "must be an object");
    RolloutPlan rollout;
    const json& f = Field(*it, "rollout.", "fraction");
    // is_number comes first because get<double> throws a different exception type on text. Both
    // ends count: 0 and 1 are valid.
    if (!f.is_number() || !(f.get<double>() >= 0 && f.get<double>() <= 1)) Bad("rollout.fraction", "must be a number from 0 to 1");
    rollout.Fraction = f.get<double>();
    if (auto p = it->find("previous"); p != it->end() && !p->is_null()) {
      if (!p->is_object()) Bad("rollout.previous", "must be an object");
      Release previous;
      previous.Revision = RevisionText(*p, "rollout.previous.", "revision");
      previous.Module = ReadFile(Field(*p, "rollout.previous.", "module"), "rollout.previous.module");
      previous.Signature = ReadFile(Field(*p, "rollout.previous.", "signature"), "rollout.previous.signature");
      rollout.Previous = std::move(previous);
    }
    m.Rollout = std::move(rollout);
  }
  return m;
}

std::string ReleaseManifest::ToJson() const {
  json root = {{"format", kFormat}, {"revision", Revision}, {"module", FileJson(Module)}, {"signature", FileJson(Signature)}};
  if (Debug) root["debug"] = FileJson(*Debug);
  if (Compressed) root["compressed"] = FileJson(*Compressed);
  // The two lists are written even when empty, while absent optional entries are left out; Parse
  // accepts either form.
  root["patches"] = json::array();
  for (const auto& p : Patches) {
    json entry = FileJson(p.Delta);
    entry["base"] = p.Base;
    entry["base_size"] = p.BaseSize;
    entry["base_sha256"] = p.BaseSha256;
    root["patches"].push_back(entry);
  }
  root["resources"] = json::array();
  for (const auto& r : Resources) {
    json entry = FileJson(r.Data);
    entry["name"] = r.Name;
    if (r.Signature) entry["signature"] = FileJson(*r.Signature);
    root["resources"].push_back(entry);
  }
  if (Rollout) {
    json rollout = {{"fraction", Rollout->Fraction}};
    if (Rollout->Previous)
      rollout["previous"] = {{"revision", Rollout->Previous->Revision},
                             {"module", FileJson(Rollout->Previous->Module)},
                             {"signature", FileJson(Rollout->Previous->Signature)}};
    root["rollout"] = rollout;
  }
  return root.dump(2) + "\n";
}
