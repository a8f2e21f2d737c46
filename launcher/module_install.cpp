#include "launcher/module_install.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log.h"
#include "launcher/local_file.h"
#include "launcher/path_helper.h"

namespace fs = std::filesystem;

namespace {

std::string InFolder(const char* name) { return PathHelper::AppHotfixResPath() + name; }

std::string ModulePath() { return InFolder("Hotfix.dll"); }
std::string SignaturePath() { return InFolder("Hotfix.dll.sig"); }
std::string VersionPath() { return InFolder("version.txt"); }
std::string MetaPath() { return InFolder("Hotfix.dll.part.meta"); }
std::string KeptModulePath() { return InFolder("Hotfix.dll.prev"); }
std::string KeptSignaturePath() { return InFolder("Hotfix.dll.sig.prev"); }
std::string KeptVersionPath() { return InFolder("version.txt.prev"); }
std::string FailedPath() { return InFolder("failed_version.txt"); }

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string ReadText(const std::string& path) {
  const auto bytes = ReadLocalFile(path);
  return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) {
  WriteLocalFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void RenameIfThere(const std::string& from, const std::string& to) {
  if (!IsFile(from)) return;
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw std::runtime_error("cannot move " + from + " to " + to + ": " + ec.message());
}

}  // namespace

std::string ModuleInstall::PartPath() { return InFolder("Hotfix.dll.part"); }

std::optional<ModuleInstall::Resume> ModuleInstall::ResumableFor(const std::string& url, const std::string& revision) {
  if (!IsFile(PartPath())) {
    RemoveLocalFile(MetaPath());
    return std::nullopt;
  }
  std::string metaUrl, metaRevision, validator;
  if (IsFile(MetaPath())) {
    std::istringstream meta(ReadText(MetaPath()));
    std::getline(meta, metaUrl);
    std::getline(meta, metaRevision);
    std::getline(meta, validator);
  }
  std::error_code ec;
  const auto size = fs::file_size(PartPath(), ec);
  if (ec || size == 0 || metaUrl != url || metaRevision != revision || validator.empty()) {
    DropPart();
    return std::nullopt;
  }
  return Resume{size, validator};
}

void ModuleInstall::Describe(const std::string& url, const std::string& revision, const std::string& validator) {
  if (validator.empty() || validator.find_first_of("\r\n") != std::string::npos) {
    RemoveLocalFile(MetaPath());  // nothing to check a resumed body against
    return;
  }
  WriteText(MetaPath(), url + "\n" + revision + "\n" + validator + "\n");
}

void ModuleInstall::DropPart() {
  RemoveLocalFile(PartPath());
  RemoveLocalFile(MetaPath());
}

void ModuleInstall::RemoveLeftovers() {
  std::error_code ec;
  const fs::path folder = PathHelper::AppHotfixResPath();
  if (!fs::is_directory(folder, ec)) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".download" && it->is_regular_file(ec)) {
      Log::Info("removing the leftover temporary file " + it->path().string());
      RemoveLocalFile(it->path().string());
    }
  }
  if (IsFile(PartPath()) && !IsFile(MetaPath())) {
    Log::Info("removing the partial download " + PartPath() + ": nothing says what it belongs to");
    RemoveLocalFile(PartPath());
  }
}

void ModuleInstall::Install(const std::string& part, const std::vector<std::uint8_t>& signature) {
  if (!Pending()) {
    // The order matters for a kill in between: once version.txt.prev is there
    // a failed start rolls back to whatever was kept.
    RemoveLocalFile(KeptModulePath());
    RemoveLocalFile(KeptSignaturePath());
    WriteText(KeptVersionPath(), IsFile(VersionPath()) ? ReadText(VersionPath()) : std::string());
    RenameIfThere(ModulePath(), KeptModulePath());
    RenameIfThere(SignaturePath(), KeptSignaturePath());
  }
  // The signature goes first: an interruption between the two leaves a pair
  // that does not verify (and is fetched again), never a module without one.
  if (!signature.empty()) WriteLocalFile(SignaturePath(), signature);
  else RemoveLocalFile(SignaturePath());
  ReplaceLocalFile(part, ModulePath());
}

bool ModuleInstall::Pending() { return IsFile(KeptVersionPath()); }

void ModuleInstall::Commit() {
  RemoveLocalFile(KeptModulePath());
  RemoveLocalFile(KeptSignaturePath());
  RemoveLocalFile(FailedPath());
  RemoveLocalFile(KeptVersionPath());
}

std::string ModuleInstall::RollBack() {
  const std::string failed = IsFile(VersionPath()) ? ReadText(VersionPath()) : std::string();
  const std::string kept = ReadText(KeptVersionPath());
  if (!failed.empty()) WriteText(FailedPath(), failed);
  if (IsFile(KeptModulePath())) {
    ReplaceLocalFile(KeptModulePath(), ModulePath());
  } else {
    RemoveLocalFile(ModulePath());  // the packaged copy ran before
  }
  if (IsFile(KeptSignaturePath())) ReplaceLocalFile(KeptSignaturePath(), SignaturePath());
  else RemoveLocalFile(SignaturePath());
  WriteText(VersionPath(), kept);
  RemoveLocalFile(KeptVersionPath());
  return kept;
}

std::optional<std::string> ModuleInstall::FailedRevision() {
  if (!IsFile(FailedPath())) return std::nullopt;
  try {
    return ReadText(FailedPath());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ModuleInstall::ForgetDownloaded(const std::string& shellVersion) {
  if (PathHelper::AppHotfixResPath() != PathHelper::AppResPath()) {
    RemoveLocalFile(ModulePath());
    RemoveLocalFile(SignaturePath());
    RemoveLocalFile(KeptModulePath());
    RemoveLocalFile(KeptSignaturePath());
    RemoveLocalFile(KeptVersionPath());
  }
  WriteText(VersionPath(), shellVersion);
}
