#include "launcher/module_install.h"

#include <unistd.h>  // Required for: link, unlink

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
std::string MetaOf(const std::string& part) { return part + ".meta"; }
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

ModuleInstall::StepHook g_StepHook = nullptr;

// Makes `to` a second name of `from` (or, where the folder has no hard links,
// a synced copy), through "<to>.download" and one rename, so `from` is never
// touched and `to` is either absent, its old self, or whole. Nothing to do
// when `from` is absent; a stale `to` is then removed.
void KeepAside(const std::string& from, const std::string& to) {
  if (!IsFile(from)) {
    RemoveLocalFile(to);
    return;
  }
  const std::string temp = to + ".download";
  ::unlink(temp.c_str());
  if (::link(from.c_str(), temp.c_str()) == 0) {
    ReplaceLocalFile(temp, to);
    return;
  }
  const auto bytes = ReadLocalFile(from);
  WriteLocalFile(to, bytes);
}

// Puts the kept pair back over the installed one, leaving the kept files in
// place, so a kill half-way through repeats cleanly.
void RestoreKept() {
  KeepAside(KeptSignaturePath(), SignaturePath());
  KeepAside(KeptModulePath(), ModulePath());
}

}  // namespace

void ModuleInstall::SetStepHookForTests(StepHook hook) noexcept { g_StepHook = hook; }

void ModuleInstall::Reached(std::string_view step) {
  if (g_StepHook) g_StepHook(step);
}

std::string ModuleInstall::PartPath() { return InFolder("Hotfix.dll.part"); }
std::string ModuleInstall::DeltaPartPath() { return InFolder("Hotfix.dll.delta.part"); }

std::optional<ModuleInstall::Resume> ModuleInstall::ResumableFor(const std::string& url, const std::string& revision,
                                                                 const std::string& part) {
  if (!IsFile(part)) {
    RemoveLocalFile(MetaOf(part));
    return std::nullopt;
  }
  std::string metaUrl, metaRevision, validator;
  if (IsFile(MetaOf(part))) {
    std::istringstream meta(ReadText(MetaOf(part)));
    std::getline(meta, metaUrl);
    std::getline(meta, metaRevision);
    std::getline(meta, validator);
  }
  std::error_code ec;
  const auto size = fs::file_size(part, ec);
  if (ec || size == 0 || metaUrl != url || metaRevision != revision || validator.empty()) {
    DropPart(part);
    return std::nullopt;
  }
  return Resume{size, validator};
}

void ModuleInstall::Describe(const std::string& url, const std::string& revision, const std::string& validator,
                             const std::string& part) {
  if (validator.empty() || validator.find_first_of("\r\n") != std::string::npos) {
    RemoveLocalFile(MetaOf(part));  // nothing to check a resumed body against
    return;
  }
  WriteText(MetaOf(part), url + "\n" + revision + "\n" + validator + "\n");
}

void ModuleInstall::DropPart(const std::string& part) {
  RemoveLocalFile(part);
  RemoveLocalFile(MetaOf(part));
}

void ModuleInstall::RemoveLeftovers() {
  if (Pending()) {
    const std::string kept = ReadText(KeptVersionPath());
    const bool moduleGone = !IsFile(ModulePath()) && IsFile(KeptModulePath());
    const bool versionNotRecorded = IsFile(VersionPath()) && ReadText(VersionPath()) == kept;
    if (moduleGone || versionNotRecorded) {
      Log::Warning("an install of a new module was interrupted; the module kept from before (version " + kept +
                   ") is put back in place");
      RestoreKept();
      WriteText(VersionPath(), kept);
      RemoveLocalFile(KeptVersionPath());
      RemoveLocalFile(KeptModulePath());
      RemoveLocalFile(KeptSignaturePath());
    }
  } else {
    // A kill while the pair was being kept, or after a commit had removed
    // its marker: nothing refers to these any more.
    RemoveLocalFile(KeptModulePath());
    RemoveLocalFile(KeptSignaturePath());
  }
  std::error_code ec;
  const fs::path folder = PathHelper::AppHotfixResPath();
  if (!fs::is_directory(folder, ec)) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".download" && it->is_regular_file(ec)) {
      Log::Info("removing the leftover temporary file " + it->path().string());
      RemoveLocalFile(it->path().string());
    }
  }
  for (const std::string& part : {PartPath(), DeltaPartPath()}) {
    if (IsFile(part) && !IsFile(MetaOf(part))) {
      Log::Info("removing the partial download " + part + ": nothing says what it belongs to");
      RemoveLocalFile(part);
    }
  }
}

void ModuleInstall::Install(const std::string& part, const std::vector<std::uint8_t>& signature) {
  if (!Pending()) {
    // The kept pair is whole before version.txt.prev says an install is
    // pending, so a pending install always has its old module to go back to.
    KeepAside(ModulePath(), KeptModulePath());
    Reached("kept-module");
    KeepAside(SignaturePath(), KeptSignaturePath());
    Reached("kept-signature");
    WriteText(KeptVersionPath(), IsFile(VersionPath()) ? ReadText(VersionPath()) : std::string());
    Reached("pending");
  }
  // The signature goes first: an interruption between the two leaves a pair
  // that does not verify, which the next start undoes.
  if (!signature.empty()) WriteLocalFile(SignaturePath(), signature);
  else RemoveLocalFile(SignaturePath());
  Reached("signature");
  ReplaceLocalFile(part, ModulePath());
  Reached("module");
}

bool ModuleInstall::Pending() { return IsFile(KeptVersionPath()); }

void ModuleInstall::Commit() {
  // The marker goes first: kept files without it are removed by the next
  // start, while a marker without its kept module would roll back to none.
  RemoveLocalFile(KeptVersionPath());
  Reached("commit");
  RemoveLocalFile(KeptModulePath());
  RemoveLocalFile(KeptSignaturePath());
  RemoveLocalFile(FailedPath());
}

std::string ModuleInstall::RollBack() {
  const std::string failed = IsFile(VersionPath()) ? ReadText(VersionPath()) : std::string();
  const std::string kept = ReadText(KeptVersionPath());
  if (!failed.empty()) WriteText(FailedPath(), failed);
  // version.txt first: a kill after it leaves a pending install whose version
  // is the kept one, which the next start finishes restoring. An absent kept
  // module means the packaged copy ran before: the installed one goes.
  WriteText(VersionPath(), kept);
  RestoreKept();
  RemoveLocalFile(KeptVersionPath());
  RemoveLocalFile(KeptModulePath());
  RemoveLocalFile(KeptSignaturePath());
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
  DropPart(PartPath());
  DropPart(DeltaPartPath());
  WriteText(VersionPath(), shellVersion);
}
