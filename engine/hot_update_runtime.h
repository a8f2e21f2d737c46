#pragma once
// The hot-update runtime: loads a module image from its bytes and calls its
// class-wide methods by name; supplements the metadata of the assemblies that
// were compiled into the app ahead of time.
//
//   auto module = HotUpdateRuntime::LoadModule(bytes);     // throws on a bad image
//   auto launch = module->FindType("Launch");
//   if (launch) if (auto start = module->FindMethod(*launch, "Start")) module->Invoke(*start);
//
// Module images
//   A module image is a native shared library written against
//   engine/module_sdk.h. LoadModule first checks the image (CheckModuleImage),
//   then copies the bytes into an anonymous in-memory file (memfd_create),
//   loads /proc/self/fd/N with the dynamic loader (all symbols bound now, none
//   made global) and calls the module's entry point ShellModule_GetTable for
//   its table of types and methods.
//   The check comes first because the dynamic loader maps segments that lie
//   past the end of a cut-short file and the process dies of SIGBUS when it
//   touches them; a damaged image must be an error, never a crash.
//   CheckModuleImage reads only the bytes: a 64-bit little-endian shared
//   library for this machine, its program headers and every loadable segment
//   inside the image, a dynamic section with a symbol table, string table and
//   hash table inside the image, and the entry point ShellModule_GetTable
//   defined in that export table. Cost: one pass over the headers, no copy.
//   Every failure throws std::runtime_error naming what is wrong: a damaged
//   image ("ends at byte N, but its segment 2 needs bytes up to M"), bytes
//   that are not a library ("not an ELF image"), a module built for another
//   processor ("the module is for x86-64, this shell runs on aarch64"), an
//   unresolved symbol, no entry point, a null table, a table of another ABI
//   version or with an unnamed entry.
//   Each load gets its own copy of the module, also for identical bytes.
//   A loaded module is never unloaded (its in-memory file stays open with it):
//   code and data it handed to the host stay valid for the whole run.
//   Cost: one copy of the bytes into the in-memory file plus the loader's work.
//
// Metadata images
//   A metadata image names one ahead-of-time assembly. Layout (integers
//   little-endian):
//     offset 0      4 bytes  magic "SMDI"
//     offset 4      u16      format version, 1
//     offset 6      u16      N, length of the assembly name, 1..255
//     offset 8      N bytes  the assembly name, UTF-8 ("mscorlib", no ".dll")
//     offset 8+N    u32      P, payload length
//     offset 12+N   P bytes  payload (kept, not interpreted)
//     offset 12+N+P u32      FNV-1a 32-bit hash of bytes [0, 12+N+P)
//   and nothing after. MetadataImage::Encode writes one; the build writes the
//   ten packaged ones with it.
//
// Threads: main thread only. The runtime's state is process-wide.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ShellModuleTable;  // engine/module_sdk.h
struct ShellModuleType;
struct ShellModuleMethod;

// How a metadata image relates to the assembly compiled into the app.
enum class MetadataMode : int {
  Consistent = 0,  // the image is exactly that assembly's metadata
  SuperSet = 1,    // the image may hold more than the app's assembly (the launcher's choice)
};

// Statuses of HotUpdateRuntime::SupplementMetadata.
struct MetadataStatus {
  // The image was taken, or the same image had been taken before for that
  // assembly (supplementing is idempotent).
  static constexpr int Ok = 0;
  // Not a metadata image: shorter than the fixed header, or the magic is wrong.
  static constexpr int BadImage = 1;
  // The magic is right but the format version is not one this runtime reads.
  static constexpr int UnsupportedVersion = 2;
  // The lengths do not add up to the image size, the name is empty, or the
  // hash does not match: a truncated or damaged file.
  static constexpr int Corrupt = 3;
  // The image names an assembly that was not compiled into the app
  // (HotUpdateRuntime::AotAssemblies()).
  static constexpr int UnknownAssembly = 4;
  // A different image was already taken for the same assembly in this run.
  static constexpr int Conflict = 5;
  // The mode is neither Consistent nor SuperSet.
  static constexpr int InvalidMode = 6;
};

// The decoded form of a metadata image.
struct MetadataImage {
  std::string AssemblyName;
  std::vector<std::uint8_t> Payload;

  // Throws std::invalid_argument for a name that is empty or longer than 255 bytes.
  [[nodiscard]] static std::vector<std::uint8_t> Encode(std::string_view assemblyName,
                                                        std::span<const std::uint8_t> payload = {});
  // Returns MetadataStatus::Ok and fills `out`, or the status of what is wrong.
  [[nodiscard]] static int Decode(std::span<const std::uint8_t> image, MetadataImage& out);
};

// A type of a loaded module, found by name. Valid as long as the module is.
struct ModuleType {
  const ShellModuleType* Entry = nullptr;
  [[nodiscard]] std::string_view Name() const noexcept;
};

// A class-wide method of a module type, found by name.
struct ModuleMethod {
  const ShellModuleType* Type = nullptr;
  const ShellModuleMethod* Entry = nullptr;
  [[nodiscard]] std::string_view Name() const noexcept;
};

class LoadedModule {
 public:
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // The name the module gives itself in its table.
  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }

  // Empty when the module has no such type.
  [[nodiscard]] std::optional<ModuleType> FindType(std::string_view name) const;
  // Empty when the type has no such method; throws std::runtime_error when
  // the name belongs to more than one method of the type.
  [[nodiscard]] std::optional<ModuleMethod> FindMethod(const ModuleType& type, std::string_view name) const;
  // Calls a class-wide method without arguments. A failure the module reports
  // throws std::runtime_error "<Type>.<Method> failed in module <name>: <message>".
  void Invoke(const ModuleMethod& method) const;

 private:
  friend class HotUpdateRuntime;
  LoadedModule() = default;

  void* m_Handle = nullptr;  // from dlopen
  int m_Fd = -1;             // the in-memory file, open while loaded
  const ShellModuleTable* m_Table = nullptr;
  std::string m_Name;
};

class HotUpdateRuntime {
 public:
  // Supplements the metadata of one ahead-of-time assembly; returns a
  // MetadataStatus value. Never throws for bad input.
  [[nodiscard]] static int SupplementMetadata(std::span<const std::uint8_t> image,
                                              MetadataMode mode = MetadataMode::SuperSet);

  // Throws std::runtime_error "the module image (N bytes) is not loadable: ..."
  // when the bytes are not a whole module (see the top); never maps anything.
  static void CheckModuleImage(std::span<const std::uint8_t> image);

  // Loads a module image; `debugSymbols` is accepted and ignored (a native
  // module carries its own). Throws as described at the top.
  [[nodiscard]] static std::shared_ptr<LoadedModule> LoadModule(std::span<const std::uint8_t> image,
                                                               std::span<const std::uint8_t> debugSymbols = {});

  // The assemblies compiled into the app ahead of time, by name without ".dll".
  [[nodiscard]] static const std::vector<std::string>& AotAssemblies();
  // Whether metadata for `assemblyName` has been supplemented in this run.
  [[nodiscard]] static bool IsSupplemented(std::string_view assemblyName);
  // Forgets every supplement, as at the start of a run (tests).
  static void ResetMetadata();
};
