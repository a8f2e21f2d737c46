#include "engine/hot_update_runtime.h"

#include <dlfcn.h>     // Required for: dlopen, dlsym, dlerror
#include <sys/mman.h>  // Required for: memfd_create
#include <unistd.h>    // Required for: write, close

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "core/log.h"
#include "module/module_sdk.h"

namespace {

constexpr std::uint8_t kMagic[4] = {'S', 'M', 'D', 'I'};
constexpr std::uint16_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 8;    // magic, version, name length
constexpr std::size_t kMinimumSize = 16;  // header + payload length + hash, name excluded

std::uint32_t Fnv1a32(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 16777619u;
  }
  return hash;
}

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Supplemented assemblies of this run: name -> hash of the image taken.
std::map<std::string, std::uint32_t, std::less<>>& Supplemented() {
  static std::map<std::string, std::uint32_t, std::less<>> table;
  return table;
}

void HostLog(int level, const char* text, size_t length) noexcept {
  try {
    const std::string_view line(text ? text : "", text ? length : 0);
    switch (level) {
      case SHELL_MODULE_LOG_WARNING: Log::Warning(line); break;
      case SHELL_MODULE_LOG_ERROR: Log::Error(line); break;
      default: Log::Info(line); break;
    }
  } catch (...) {
    // A log line is never worth an exception across the module's C edge.
  }
}

const ShellModuleHost kHost = {SHELL_MODULE_ABI_VERSION, &HostLog};

std::string LoaderError() {
  const char* e = dlerror();
  return e ? e : "unknown loader error";
}

}  // namespace

// ---------------------------------------------------------------- metadata images

std::vector<std::uint8_t> MetadataImage::Encode(std::string_view assemblyName, std::span<const std::uint8_t> payload) {
  if (assemblyName.empty() || assemblyName.size() > 255)
    throw std::invalid_argument(fmt::format("MetadataImage::Encode: assembly name must be 1..255 bytes, got {}", assemblyName.size()));
  if (payload.size() > UINT32_MAX) throw std::invalid_argument("MetadataImage::Encode: payload larger than 4 GiB");
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  PutU16(out, kFormatVersion);
  PutU16(out, static_cast<std::uint16_t>(assemblyName.size()));
  out.insert(out.end(), assemblyName.begin(), assemblyName.end());
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  PutU32(out, Fnv1a32(out));
  return out;
}

int MetadataImage::Decode(std::span<const std::uint8_t> image, MetadataImage& out) {
  if (image.size() < kHeaderSize || !std::equal(std::begin(kMagic), std::end(kMagic), image.begin())) return MetadataStatus::BadImage;
  if (ReadU16(image.data() + 4) != kFormatVersion) return MetadataStatus::UnsupportedVersion;
  const std::size_t nameLength = ReadU16(image.data() + 6);
  if (nameLength == 0 || nameLength > 255 || image.size() < kMinimumSize + nameLength) return MetadataStatus::Corrupt;
  const std::size_t payloadLength = ReadU32(image.data() + kHeaderSize + nameLength);
  if (image.size() != kMinimumSize + nameLength + payloadLength) return MetadataStatus::Corrupt;
  const std::size_t hashAt = image.size() - 4;
  if (ReadU32(image.data() + hashAt) != Fnv1a32(image.first(hashAt))) return MetadataStatus::Corrupt;
  out.AssemblyName.assign(reinterpret_cast<const char*>(image.data() + kHeaderSize), nameLength);
  const std::uint8_t* payload = image.data() + kHeaderSize + nameLength + 4;
  out.Payload.assign(payload, payload + payloadLength);
  return MetadataStatus::Ok;
}

const std::vector<std::string>& HotUpdateRuntime::AotAssemblies() {
  // The assemblies the app is built with ahead of time; a metadata image for
  // anything else cannot supplement anything.
  static const std::vector<std::string> names = {
      "mscorlib",          "System",       "System.Core", "Assembly-Vellum",
      "Base",              "ThirdParty",   "Glisser",     "QuarnEngine.AndroidJNIModule",
      "QuarnEngine.AssetBundleModule",     "QuarnEngine.CoreModule",
  };
  return names;
}

int HotUpdateRuntime::SupplementMetadata(std::span<const std::uint8_t> image, MetadataMode mode) {
  if (mode != MetadataMode::Consistent && mode != MetadataMode::SuperSet) return MetadataStatus::InvalidMode;
  MetadataImage decoded;
  if (int status = MetadataImage::Decode(image, decoded); status != MetadataStatus::Ok) return status;
  const auto& known = AotAssemblies();
  if (std::find(known.begin(), known.end(), decoded.AssemblyName) == known.end()) return MetadataStatus::UnknownAssembly;
  const std::uint32_t hash = ReadU32(image.data() + image.size() - 4);
  auto& table = Supplemented();
  auto [it, inserted] = table.emplace(decoded.AssemblyName, hash);
  if (!inserted && it->second != hash) return MetadataStatus::Conflict;
  return MetadataStatus::Ok;
}

bool HotUpdateRuntime::IsSupplemented(std::string_view assemblyName) {
  return Supplemented().find(assemblyName) != Supplemented().end();
}

void HotUpdateRuntime::ResetMetadata() { Supplemented().clear(); }

// ---------------------------------------------------------------- modules

std::string_view ModuleType::Name() const noexcept { return Entry && Entry->Name ? Entry->Name : ""; }
std::string_view ModuleMethod::Name() const noexcept { return Entry && Entry->Name ? Entry->Name : ""; }

LoadedModule::~LoadedModule() {
  // Deliberately neither dlclose nor close: see "never unloaded" in the header.
  // Keeping the descriptor also keeps /proc/self/fd/N unique, which the loader
  // needs, as it would hand back an earlier module for a path it has seen.
}

std::shared_ptr<LoadedModule> HotUpdateRuntime::LoadModule(std::span<const std::uint8_t> image,
                                                           std::span<const std::uint8_t> /*debugSymbols*/) {
  const int fd = memfd_create("shell-module", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: memfd_create failed: {}", std::strerror(errno)));
  std::size_t written = 0;
  while (written < image.size()) {
    const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      throw std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: cannot write the module image ({} bytes) to memory: {}",
                                           image.size(), std::strerror(err)));
    }
    written += static_cast<std::size_t>(n);
  }

  const std::string path = fmt::format("/proc/self/fd/{}", fd);
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::string message = LoaderError();
    ::close(fd);
    throw std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: cannot load the module image ({} bytes): {}", image.size(), message));
  }
  // From here on the module is mapped and stays so (never unloaded), as does fd.
  auto fail = [&](std::string why) -> std::runtime_error {
    return std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: module image ({} bytes) at {}: {}", image.size(), path, why));
  };

  dlerror();
  void* entry = dlsym(handle, SHELL_MODULE_ENTRY_SYMBOL);
  if (!entry) throw fail(LoaderError());
  auto getTable = reinterpret_cast<ShellModuleGetTableFn>(entry);
  const ShellModuleTable* table = getTable(&kHost);
  if (!table) throw fail("the entry point returned no table");
  if (table->AbiVersion != SHELL_MODULE_ABI_VERSION)
    throw fail(fmt::format("the module was built for module ABI version {}, this host runs version {}", table->AbiVersion, SHELL_MODULE_ABI_VERSION));
  if (table->TypeCount > 0 && !table->Types) throw fail("the table lists types but holds no type array");
  for (std::size_t t = 0; t < table->TypeCount; ++t) {
    const ShellModuleType& type = table->Types[t];
    if (!type.Name) throw fail(fmt::format("type {} of the table has no name", t));
    if (type.MethodCount > 0 && !type.Methods) throw fail(fmt::format("type \"{}\" lists methods but holds no method array", type.Name));
    for (std::size_t m = 0; m < type.MethodCount; ++m) {
      if (!type.Methods[m].Name) throw fail(fmt::format("method {} of type \"{}\" has no name", m, type.Name));
      if (!type.Methods[m].Call) throw fail(fmt::format("method \"{}.{}\" has no code", type.Name, type.Methods[m].Name));
    }
  }

  std::shared_ptr<LoadedModule> module(new LoadedModule());
  module->m_Handle = handle;
  module->m_Fd = fd;
  module->m_Table = table;
  module->m_Name = table->ModuleName ? table->ModuleName : "";
  return module;
}

std::optional<ModuleType> LoadedModule::FindType(std::string_view name) const {
  for (std::size_t t = 0; t < m_Table->TypeCount; ++t)
    if (m_Table->Types[t].Name == name) return ModuleType{&m_Table->Types[t]};
  return std::nullopt;
}

std::optional<ModuleMethod> LoadedModule::FindMethod(const ModuleType& type, std::string_view name) const {
  if (!type.Entry) throw std::invalid_argument("LoadedModule::FindMethod: empty type handle");
  std::optional<ModuleMethod> found;
  for (std::size_t m = 0; m < type.Entry->MethodCount; ++m) {
    if (type.Entry->Methods[m].Name != name) continue;
    if (found)
      throw std::runtime_error(fmt::format("LoadedModule::FindMethod: \"{}.{}\" is ambiguous in module {}: more than one method has that name",
                                           type.Name(), name, m_Name));
    found = ModuleMethod{type.Entry, &type.Entry->Methods[m]};
  }
  return found;
}

void LoadedModule::Invoke(const ModuleMethod& method) const {
  if (!method.Entry || !method.Type) throw std::invalid_argument("LoadedModule::Invoke: empty method handle");
  char error[1024] = {};
  const int status = method.Entry->Call(error, sizeof error);
  if (status != 0) {
    error[sizeof error - 1] = '\0';
    throw std::runtime_error(fmt::format("{}.{} failed in module {}: {}", method.Type->Name, method.Entry->Name, m_Name,
                                         error[0] ? error : "no message (status " + std::to_string(status) + ")"));
  }
}
