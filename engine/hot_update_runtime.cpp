/*
 * Takes code and metadata into the running process from byte images and refuses those it cannot
 * use. A module image passes a bounds-checked walk of its ELF headers, dynamic section and export
 * table, is copied to an in-memory file, mapped by the dynamic loader and asked for its table of
 * types and methods; LoadedModule then finds and calls entries of that table. Metadata images take
 * a separate path: they are decoded, matched against a fixed list of assembly names and remembered
 * by hash. Module problems surface as std::runtime_error, while problems with supplied metadata
 * come back as status codes.
 */
#include "engine/hot_update_runtime.h"

#include <dlfcn.h>     // Required for: dlopen, dlsym, dlerror
#include <elf.h>       // Required for: the image check
#include <sys/mman.h>  // Required for: memfd_create
#include <unistd.h>    // Required for: write, close

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "core/log.h"
#include "engine/module_sdk.h"

namespace {

constexpr std::uint8_t kMagic[4] = {'S', 'M', 'D', 'I'};
constexpr std::uint16_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 8;    // magic, version, name length
// 8 header bytes, 4 for the payload length and 4 for the hash: an image with a 4-byte name and 10
// payload bytes is 16 + 4 + 10 = 30 bytes long.
constexpr std::size_t kMinimumSize = 16;  // header + payload length + hash, name excluded

// The multiplication is meant to wrap modulo 2^32. Empty input yields the starting value
// 2166136261.
std::uint32_t Fnv1a32(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 16777619u;
  }
  return hash;
}

// Little-endian whatever the host's byte order: the bytes 34 12 (hex) read as 0x1234. The caller
// must have checked that the bytes exist.
std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t ReadU32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Lowest byte first, the order ReadU32 expects: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Supplemented assemblies of this run: name -> hash of the image taken.
std::map<std::string, std::uint32_t, std::less<>>& Supplemented() {
  static std::map<std::string, std::uint32_t, std::less<>> table;
  return table;
}

// Called by modules through kHost. The text needs no terminating NUL since its length comes along;
// a null text logs an empty line whatever the length says, and an unknown level logs as
// information.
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

// Static storage keeps this valid for the whole run, so a module may hold on to the pointer it
// gets at its entry point.
const ShellModuleHost kHost = {SHELL_MODULE_ABI_VERSION, &HostLog};

std::string LoaderError() {
  // dlerror clears the message as it returns it, so a second call for the same failure would yield
  // only the fallback text.
  const char* e = dlerror();
  return e ? e : "unknown loader error";
}

// ---------------------------------------------------------------- image check

#if defined(__x86_64__)
constexpr std::uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kHostMachine = EM_AARCH64;
#else
#error "the module image check knows no ELF machine for this target"
#endif
// The Elf64 records below depend on this, and so do the length sums in Decode: with a 32-bit
// size_t, a payload length near 4 GiB plus the name and header would wrap.
static_assert(sizeof(void*) == 8, "modules are 64-bit ELF images");

// The processor an image is for, as a person names it; a module for another
// one is a wrong download or a wrong build, and the message must say which.
std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "aarch64";
    case EM_386: return "x86";
    case EM_ARM: return "32-bit Arm";
    case EM_RISCV: return "RISC-V";
    // A machine without a name here is shown by number, for example "ELF machine 8".
    default: return fmt::format("ELF machine {}", machine);
  }
}

// Reads the header-sized records of an image without trusting any offset in it.
class ImageReader {
 public:
  explicit ImageReader(std::span<const std::uint8_t> image) : m_Image(image) {}

  [[nodiscard]] std::size_t Size() const noexcept { return m_Image.size(); }
  [[nodiscard]] bool Holds(std::uint64_t offset, std::uint64_t length) const noexcept {
    // Compared by subtraction because offset + length could wrap around 64 bits. In an image of
    // 100 bytes, offset 90 with length 20 fails as 20 > 10, and an offset past the end fails
    // before the subtraction is reached.
    return offset <= m_Image.size() && length <= m_Image.size() - offset;
  }
  template <class T>
  [[nodiscard]] std::optional<T> Read(std::uint64_t offset) const noexcept {
    if (!Holds(offset, sizeof(T))) return std::nullopt;
    T value;
    std::memcpy(&value, m_Image.data() + offset, sizeof(T));  // records need not be aligned in the bytes
    return value;
  }
  // The NUL-terminated name at `offset` of a string table of `tableSize` bytes at `table`.
  [[nodiscard]] std::optional<std::string_view> Name(std::uint64_t table, std::uint64_t tableSize, std::uint64_t offset) const noexcept {
    // Once the table is known to lie in the image and the offset in the table, memchr stops at the
    // table's end, so a name without its NUL yields nothing instead of running into the bytes
    // behind it.
    if (!Holds(table, tableSize) || offset >= tableSize) return std::nullopt;
    const char* begin = reinterpret_cast<const char*>(m_Image.data() + table + offset);
    const void* end = std::memchr(begin, '\0', tableSize - offset);
    if (!end) return std::nullopt;
    return std::string_view(begin, static_cast<const char*>(end) - begin);
  }

 private:
  // A view only: the image bytes must outlive the reader and the names it returns.
  std::span<const std::uint8_t> m_Image;
};

// Thrown by the checks below, with Why as the tail of the final message. It does not derive from
// std::exception, so CheckModuleImage has to catch it by its own type.
struct ImageProblem {
  std::string Why;
};

// Where the loadable segment that holds `address` keeps it in the file.
std::uint64_t FileOffset(const std::vector<Elf64_Phdr>& loads, std::uint64_t address, const char* what) {
  // Uses the size in the file, not in memory, because the zero-filled tail of a segment has no
  // bytes in the image. With a segment at address 0x2000, file offset 0x1000 and file size 0x500,
  // address 0x2100 maps to offset 0x1100, while 0x2500 is outside.
  for (const auto& p : loads)
    if (address >= p.p_vaddr && address - p.p_vaddr < p.p_filesz) return p.p_offset + (address - p.p_vaddr);
  throw ImageProblem{fmt::format("its {} (address {:#x}) lies in no loadable segment", what, address)};
}

std::uint32_t GnuHash(std::string_view name) {
  // Must match the hash the linker used to build the table, or lookups miss symbols that exist.
  // "a" gives 5381 * 33 + 97 = 177670.
  std::uint32_t h = 5381;
  for (unsigned char c : name) h = h * 33 + c;
  return h;
}

std::uint32_t SysvHash(std::string_view name) {
  std::uint32_t h = 0;
  for (unsigned char c : name) {
    h = (h << 4) + c;
    // The top four bits are folded back into the lower ones and then cleared, so the result always
    // fits in 28 bits.
    const std::uint32_t g = h & 0xf0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// Symbols, Strings and the two hash positions are file offsets already converted from addresses.
// The optionals tell a missing hash table from one at offset 0.
struct ExportTable {
  std::uint64_t Symbols = 0, Strings = 0, StringsSize = 0;
  std::optional<std::uint64_t> GnuHashAt, SysvHashAt;
};

// The symbol `name` of the export table, found through its hash table as the loader finds it.
std::optional<Elf64_Sym> FindExport(const ImageReader& image, const ExportTable& table, std::string_view name) {
  // Compares one symbol by name. A symbol record outside the image is an error, but a name that
  // cannot be read just counts as no match.
  auto matches = [&](std::uint64_t index) -> std::optional<Elf64_Sym> {
    auto sym = image.Read<Elf64_Sym>(table.Symbols + index * sizeof(Elf64_Sym));
    if (!sym) throw ImageProblem{fmt::format("its symbol {} lies past the end of the image", index)};
    auto symName = image.Name(table.Strings, table.StringsSize, sym->st_name);
    if (symName && *symName == name) return sym;
    return std::nullopt;
  };
  // Each path through this block returns or throws, so the older hash table is consulted only when
  // there is no GNU one.
  if (table.GnuHashAt) {
    const std::uint64_t at = *table.GnuHashAt;
    auto header = image.Read<std::array<std::uint32_t, 4>>(at);  // nbuckets, symoffset, bloom size, bloom shift
    if (!header || (*header)[0] == 0) throw ImageProblem{"its GNU hash table is cut short or empty"};
    const auto [buckets, symOffset, bloomSize, bloomShift] = *header;
    (void)bloomShift;
    // The 16-byte header is followed by the bloom words of 8 bytes each, the buckets and the
    // chains. With the table at 0x200, one bloom word and 4 buckets, the buckets start at 0x218
    // and the chains at 0x228. The bloom filter itself is skipped, since it only speeds up misses.
    const std::uint64_t bucketsAt = at + 16 + std::uint64_t{bloomSize} * 8;
    const std::uint64_t chainsAt = bucketsAt + std::uint64_t{buckets} * 4;
    const std::uint32_t hash = GnuHash(name);
    auto first = image.Read<std::uint32_t>(bucketsAt + (hash % buckets) * 4);
    if (!first) throw ImageProblem{"its GNU hash table lies past the end of the image"};
    // Symbols below symOffset are not hashed, so a smaller index, normally 0, marks an empty
    // bucket.
    if (*first < symOffset) return std::nullopt;
    // Ends at a match, at the end-of-chain bit or, when that bit is missing, at the error for
    // reading past the image.
    for (std::uint64_t index = *first;; ++index) {
      auto chain = image.Read<std::uint32_t>(chainsAt + (index - symOffset) * 4);
      if (!chain) throw ImageProblem{"its GNU hash chain lies past the end of the image"};
      // The lowest bit of a chain word marks the last entry instead of holding a hash bit, so it
      // is masked on both sides. Equal hashes are only a hint; the name decides.
      if ((*chain | 1u) == (hash | 1u))
        if (auto sym = matches(index)) return sym;
      if (*chain & 1u) return std::nullopt;
    }
  }
  // Dereferenced without a test: CheckImage has made sure that at least one of the two tables is
  // present.
  auto header = image.Read<std::array<std::uint32_t, 2>>(*table.SysvHashAt);  // nbucket, nchain
  if (!header || (*header)[0] == 0) throw ImageProblem{"its hash table is cut short or empty"};
  const auto [buckets, chains] = *header;
  const std::uint64_t bucketsAt = *table.SysvHashAt + 8;
  const std::uint64_t chainsAt = bucketsAt + std::uint64_t{buckets} * 4;
  auto index = image.Read<std::uint32_t>(bucketsAt + (SysvHash(name) % buckets) * 4);
  // A chain has at most as many links as the table has entries, so the step count ends a chain
  // that loops back on itself.
  for (std::uint32_t steps = 0; index && *index != STN_UNDEF && steps <= chains; ++steps) {
    if (auto sym = matches(*index)) return sym;
    index = image.Read<std::uint32_t>(chainsAt + std::uint64_t{*index} * 4);
  }
  if (!index) throw ImageProblem{"its hash table lies past the end of the image"};
  return std::nullopt;
}

// Checks run from the outside in, since each stage relies on the one before: identity and machine,
// program headers, segments, dynamic section, and last the entry point symbol.
void CheckImage(const ImageReader& image) {
  auto header = image.Read<Elf64_Ehdr>(0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0)
    throw ImageProblem{image.Size() < SELFMAG ? "it is too short to be an ELF image" : "not an ELF image (no ELF magic at byte 0)"};
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB) {
    // e_machine sits at the same offset in a 32-bit header: a module of the
    // phone's 32-bit ABI is a wrong build worth naming as such.
    if (header->e_ident[EI_CLASS] == ELFCLASS32 && header->e_ident[EI_DATA] == ELFDATA2LSB)
      throw ImageProblem{fmt::format("it is not a 64-bit little-endian ELF image: the module is a 32-bit one for {}, this shell runs on {}",
                                     MachineName(header->e_machine), MachineName(kHostMachine))};
    throw ImageProblem{"it is not a 64-bit little-endian ELF image"};
  }
  if (header->e_type != ET_DYN) throw ImageProblem{fmt::format("it is an ELF image of type {}, not a shared library", header->e_type)};
  if (header->e_machine != kHostMachine)
    throw ImageProblem{fmt::format("the module is for {}, this shell runs on {}", MachineName(header->e_machine), MachineName(kHostMachine))};
  if (header->e_phnum == 0 || header->e_phentsize != sizeof(Elf64_Phdr)) throw ImageProblem{"it has no usable program headers"};
  const std::uint64_t headersEnd = header->e_phoff + std::uint64_t{header->e_phnum} * sizeof(Elf64_Phdr);
  // Once the whole header array is known to be inside the image, the reads in the loop below
  // cannot come back empty.
  if (!image.Holds(header->e_phoff, std::uint64_t{header->e_phnum} * sizeof(Elf64_Phdr)))
    throw ImageProblem{fmt::format("it ends at byte {}, but its program headers need bytes up to {}", image.Size(), headersEnd)};

  std::vector<Elf64_Phdr> loads;
  std::optional<Elf64_Phdr> dynamic;
  for (std::uint16_t i = 0; i < header->e_phnum; ++i) {
    const Elf64_Phdr p = *image.Read<Elf64_Phdr>(header->e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr));
    if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
    // Catches an image cut short in transit. The loader maps segments from the file, and touching
    // a mapped page beyond its end would kill the process instead of reporting an error.
    if (!image.Holds(p.p_offset, p.p_filesz))
      throw ImageProblem{fmt::format("it ends at byte {}, but its segment {} needs bytes up to {}", image.Size(), i, p.p_offset + p.p_filesz)};
    if (p.p_type == PT_DYNAMIC) {
      dynamic = p;
      continue;
    }
    if (p.p_filesz > p.p_memsz) throw ImageProblem{fmt::format("its segment {} holds more file bytes than memory", i)};
    loads.push_back(p);
  }
  if (loads.empty()) throw ImageProblem{"it has no loadable segment"};
  if (!dynamic) throw ImageProblem{"it has no dynamic section, so no export table"};

  ExportTable table;
  bool hasSymbols = false, hasStrings = false, hasStringsSize = false;
  // Reads whole entries only and stops at the segment's end even without a DT_NULL: 40 bytes hold
  // two entries of 16, and the last 8 are ignored. The load segments had to be collected first,
  // because the entries hold addresses that FileOffset looks up in them.
  for (std::uint64_t at = dynamic->p_offset; at + sizeof(Elf64_Dyn) <= dynamic->p_offset + dynamic->p_filesz; at += sizeof(Elf64_Dyn)) {
    const Elf64_Dyn entry = *image.Read<Elf64_Dyn>(at);
    if (entry.d_tag == DT_NULL) break;
    switch (entry.d_tag) {
      case DT_SYMTAB: table.Symbols = FileOffset(loads, entry.d_un.d_ptr, "symbol table"), hasSymbols = true; break;
      case DT_STRTAB: table.Strings = FileOffset(loads, entry.d_un.d_ptr, "string table"), hasStrings = true; break;
      // A size in bytes, not an address, so it is taken as it stands.
      case DT_STRSZ: table.StringsSize = entry.d_un.d_val, hasStringsSize = true; break;
      case DT_GNU_HASH: table.GnuHashAt = FileOffset(loads, entry.d_un.d_ptr, "GNU hash table"); break;
      case DT_HASH: table.SysvHashAt = FileOffset(loads, entry.d_un.d_ptr, "hash table"); break;
      default: break;
    }
  }
  if (!hasSymbols || !hasStrings || !hasStringsSize || (!table.GnuHashAt && !table.SysvHashAt))
    throw ImageProblem{"its dynamic section has no export table (symbol, string and hash tables)"};
  if (!image.Holds(table.Strings, table.StringsSize)) throw ImageProblem{"its string table lies past the end of the image"};

  auto entry = FindExport(image, table, SHELL_MODULE_ENTRY_SYMBOL);
  // An undefined symbol is one the module imports from elsewhere; its name is in the table, but
  // there is no code behind it.
  if (!entry || entry->st_shndx == SHN_UNDEF)
    throw ImageProblem{"its export table does not define the entry point " SHELL_MODULE_ENTRY_SYMBOL};
  const bool inside = std::any_of(loads.begin(), loads.end(), [&](const Elf64_Phdr& p) {
    return entry->st_value >= p.p_vaddr && entry->st_value - p.p_vaddr < p.p_memsz;
  });
  if (!inside) throw ImageProblem{"its entry point " SHELL_MODULE_ENTRY_SYMBOL " lies in no loadable segment"};
}

}  // namespace

// Turns the internal problem into a std::runtime_error that adds the image size, which helps to
// recognise a partial download.
void HotUpdateRuntime::CheckModuleImage(std::span<const std::uint8_t> image) {
  try {
    CheckImage(ImageReader(image));
  } catch (const ImageProblem& problem) {
    throw std::runtime_error(fmt::format("the module image ({} bytes) is not loadable: {}", image.size(), problem.Why));
  }
}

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
  // The hash is computed before PutU32 appends anything, so it covers each byte from the magic to
  // the end of the payload, as Decode expects.
  PutU32(out, Fnv1a32(out));
  return out;
}

int MetadataImage::Decode(std::span<const std::uint8_t> image, MetadataImage& out) {
  // The size test comes first because the comparison reads the first bytes of the image.
  if (image.size() < kHeaderSize || !std::equal(std::begin(kMagic), std::end(kMagic), image.begin())) return MetadataStatus::BadImage;
  if (ReadU16(image.data() + 4) != kFormatVersion) return MetadataStatus::UnsupportedVersion;
  const std::size_t nameLength = ReadU16(image.data() + 6);
  // The minimum size plus the name also covers the payload length field, so the read on the next
  // line stays inside the image.
  if (nameLength == 0 || nameLength > 255 || image.size() < kMinimumSize + nameLength) return MetadataStatus::Corrupt;
  const std::size_t payloadLength = ReadU32(image.data() + kHeaderSize + nameLength);
  // An exact match is required, so extra bytes after the hash are refused as well as missing ones.
  if (image.size() != kMinimumSize + nameLength + payloadLength) return MetadataStatus::Corrupt;
  const std::size_t hashAt = image.size() - 4;
  if (ReadU32(image.data() + hashAt) != Fnv1a32(image.first(hashAt))) return MetadataStatus::Corrupt;
  // The output is written only after all checks have passed; on a failure status it keeps its old
  // contents.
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
  // Decode has already compared these last four bytes with the contents, so they can stand for the
  // whole image.
  const std::uint32_t hash = ReadU32(image.data() + image.size() - 4);
  auto& table = Supplemented();
  // Supplying the same image again is accepted and changes nothing. Another image for a name
  // already in the table is a conflict, and the first hash stays.
  auto [it, inserted] = table.emplace(decoded.AssemblyName, hash);
  if (!inserted && it->second != hash) return MetadataStatus::Conflict;
  return MetadataStatus::Ok;
}

bool HotUpdateRuntime::IsSupplemented(std::string_view assemblyName) {
  return Supplemented().find(assemblyName) != Supplemented().end();
}

// Afterwards a different image may be supplied for a name that would have been a conflict before.
void HotUpdateRuntime::ResetMetadata() { Supplemented().clear(); }

// ---------------------------------------------------------------- modules

std::string_view ModuleType::Name() const noexcept { return Entry && Entry->Name ? Entry->Name : ""; }
// An empty handle or a missing name reads as an empty string.
std::string_view ModuleMethod::Name() const noexcept { return Entry && Entry->Name ? Entry->Name : ""; }

LoadedModule::~LoadedModule() {
  // Deliberately neither dlclose nor close: see "never unloaded" in the header.
  // Keeping the descriptor also keeps /proc/self/fd/N unique, which the loader
  // needs, as it would hand back an earlier module for a path it has seen.
}

std::shared_ptr<LoadedModule> HotUpdateRuntime::LoadModule(std::span<const std::uint8_t> image,
                                                           std::span<const std::uint8_t> /*debugSymbols*/) {
  try {
    // Done before the loader sees the image, because dlopen runs the module's initialisers and a
    // successful load is never undone.
    CheckModuleImage(image);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("HotUpdateRuntime::LoadModule: ") + e.what());
  }
  // The loader needs a path, and this gives one without a file on disk. The close-on-exec flag
  // keeps the descriptor out of programs the process starts.
  const int fd = memfd_create("shell-module", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: memfd_create failed: {}", std::strerror(errno)));
  std::size_t written = 0;
  // One write may take only part of the image: Linux moves just under 2 GiB per call, so a 3 GiB
  // image needs at least two rounds. An interrupted call is simply repeated.
  while (written < image.size()) {
    const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: cannot write the module image ({} bytes) to memory: {}",
                                           image.size(), std::strerror(err)));
    }
    written += static_cast<std::size_t>(n);
  }

  const std::string path = fmt::format("/proc/self/fd/{}", fd);
  // Clears any older message, so that LoaderError reports this call's failure.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call.
  // RTLD_LOCAL keeps the module's symbols out of the lookups of libraries loaded later, which
  // matters as modules export the same entry point name.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::string message = LoaderError();
    ::close(fd);
    throw std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: cannot load the module image ({} bytes): {}", image.size(), message));
  }
  // From here on the module is mapped and stays so (never unloaded), as does fd.
  auto fail = [&](std::string why) -> std::runtime_error {
    // Only builds the exception; the caller throws it.
    return std::runtime_error(fmt::format("HotUpdateRuntime::LoadModule: module image ({} bytes) at {}: {}", image.size(), path, why));
  };

  dlerror();
  void* entry = dlsym(handle, SHELL_MODULE_ENTRY_SYMBOL);
  if (!entry) throw fail(LoaderError());
  auto getTable = reinterpret_cast<ShellModuleGetTableFn>(entry);
  const ShellModuleTable* table = getTable(&kHost);
  if (!table) throw fail("the entry point returned no table");
  // Compared before the rest of the table is read, because the layout of the other fields depends
  // on the version.
  if (table->AbiVersion != SHELL_MODULE_ABI_VERSION)
    throw fail(fmt::format("the module was built for module ABI version {}, this host runs version {}", table->AbiVersion, SHELL_MODULE_ABI_VERSION));
  if (table->TypeCount > 0 && !table->Types) throw fail("the table lists types but holds no type array");
  // The lookups and Invoke use names and code pointers without testing them for null, so each
  // entry is checked once here. A count of zero with a null array is allowed.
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

// Compares the text, case included, and returns the first match. The handle points into the
// module's own table, which stays mapped because modules are never unloaded.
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
    // The scan goes on after a hit to find duplicates: with two methods called "Run", asking for
    // "Run" throws instead of picking one, while other names still resolve.
    if (found)
      throw std::runtime_error(fmt::format("LoadedModule::FindMethod: \"{}.{}\" is ambiguous in module {}: more than one method has that name",
                                           type.Name(), name, m_Name));
    found = ModuleMethod{type.Entry, &type.Entry->Methods[m]};
  }
  return found;
}

// Failure crosses the C interface as a nonzero status and a text in the buffer, and becomes an
// exception on this side.
void LoadedModule::Invoke(const ModuleMethod& method) const {
  if (!method.Entry || !method.Type) throw std::invalid_argument("LoadedModule::Invoke: empty method handle");
  char error[1024] = {};
  const int status = method.Entry->Call(error, sizeof error);
  if (status != 0) {
    // A module may fill all 1024 bytes, so the last one is forced to NUL before the text is read
    // as a string. If the buffer stayed empty, a status of 3 reads "no message (status 3)".
    error[sizeof error - 1] = '\0';
    throw std::runtime_error(fmt::format("{}.{} failed in module {}: {}", method.Type->Name, method.Entry->Name, m_Name,
                                         error[0] ? error : "no message (status " + std::to_string(status) + ")"));
  }
}
