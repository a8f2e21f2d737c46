#ifndef SHELL_MODULE_SDK_H
#define SHELL_MODULE_SDK_H
/* The module SDK: what a hot-update module is written against.
 *
 * A module is a native shared library (ELF, built for the host's
 * architecture; the file may carry any name, "Hotfix.dll" for the game's own).
 * The host never links it: it receives the module's bytes, loads them through
 * the dynamic loader and asks the one exported entry point for a table of
 * types and their class-wide methods, which it then finds by name and calls.
 *
 *   static void Start() { ShellModuleLogInfo("Launch.Start"); }
 *   static const ShellModuleMethod kLaunch[] = {{"Start", &ShellModuleThunk<&Start>}};
 *   static const ShellModuleType kTypes[] = {{"Launch", kLaunch, 1}};
 *   static const ShellModuleTable kTable = {SHELL_MODULE_ABI_VERSION, "Hotfix", kTypes, 1};
 *   SHELL_MODULE_ENTRY(kTable)
 *
 * Contract
 *   - Exactly one exported symbol matters: ShellModule_GetTable (C linkage).
 *     The host calls it once per load, right after loading, with its host
 *     table; the returned table and every name and array it points to must
 *     stay valid as long as the module is loaded (static data does).
 *   - Names are UTF-8, compared byte for byte. The host's launcher needs a
 *     top-level type "Launch" with methods "Start" and "OnApplicationQuit";
 *     a method name should occur once per type (a lookup of a name that
 *     occurs twice fails as ambiguous).
 *   - A method takes no arguments and returns 0 on success. On failure it
 *     returns non-zero and writes a NUL-terminated message (truncated to the
 *     capacity) into the buffer; the host raises it as an error on its side.
 *     No exception may leave a method or the entry point: ShellModuleThunk
 *     catches at that edge for C++ code.
 *   - A loaded module is never unloaded, so callbacks it hands to the host
 *     stay valid for the whole run.
 *   - The host's log is reached through the host table (ShellModuleLog...).
 *     A module that also needs the shell's own classes links libshell: the
 *     dynamic loader then binds it to the copy the host has already loaded,
 *     so the module's calls reach the host's engine, scene and log. The
 *     sample module does so: hotfix.cpp's Launch.Start builds the chat
 *     screen of chat_screen.h from the library's classes. Such a module
 *     checks Engine::TryCurrent() first when it may be loaded by a host
 *     that runs no engine.
 *
 * Build: compile with hidden visibility (-fvisibility=hidden), so that
 * nothing but the entry point is exported and two modules never bind to each
 * other's symbols.
 *
 * Threads: the host calls the entry point and the methods on its main thread.
 * The host's Log may be called from any thread.
 */

#include <stddef.h> /* Required for: size_t */
#include <stdint.h> /* Required for: uint32_t */

#define SHELL_MODULE_ABI_VERSION 1u
#define SHELL_MODULE_ENTRY_SYMBOL "ShellModule_GetTable"

enum ShellModuleLogLevel {
  SHELL_MODULE_LOG_INFO = 0,
  SHELL_MODULE_LOG_WARNING = 1,
  SHELL_MODULE_LOG_ERROR = 2
};

/* What the host offers a module. Valid for the whole run. */
typedef struct ShellModuleHost {
  uint32_t AbiVersion;
  /* Writes one line to the host's log; `text` is UTF-8, `length` bytes. */
  void (*Log)(int level, const char* text, size_t length);
} ShellModuleHost;

/* A class-wide method without arguments; see the contract above. */
typedef int (*ShellModuleMethodFn)(char* error, size_t errorCapacity);

typedef struct ShellModuleMethod {
  const char* Name;
  ShellModuleMethodFn Call;
} ShellModuleMethod;

typedef struct ShellModuleType {
  const char* Name; /* top-level, no namespace */
  const ShellModuleMethod* Methods;
  size_t MethodCount;
} ShellModuleType;

typedef struct ShellModuleTable {
  uint32_t AbiVersion; /* SHELL_MODULE_ABI_VERSION the module was built with */
  const char* ModuleName;
  const ShellModuleType* Types;
  size_t TypeCount;
} ShellModuleTable;

#ifdef __cplusplus
extern "C" {
#endif
typedef const ShellModuleTable* (*ShellModuleGetTableFn)(const ShellModuleHost* host);

/* Set by the entry point before it returns the table; hidden, so each module
 * has its own. Empty when the module was loaded by something other than the host. */
extern __attribute__((visibility("hidden"))) const ShellModuleHost* shell_module_host;
#ifdef __cplusplus
}
#endif

/* Defines the exported entry point returning `table`. Use once per module. */
#ifdef __cplusplus
#define SHELL_MODULE_NOEXCEPT noexcept
#define SHELL_MODULE_EXTERN_C extern "C"
#else
#define SHELL_MODULE_NOEXCEPT
#define SHELL_MODULE_EXTERN_C
#endif
#define SHELL_MODULE_ENTRY(table)                                                       \
  __attribute__((visibility("hidden"))) const ShellModuleHost* shell_module_host = 0;  \
  SHELL_MODULE_EXTERN_C __attribute__((visibility("default"))) const ShellModuleTable* \
  ShellModule_GetTable(const ShellModuleHost* host) SHELL_MODULE_NOEXCEPT {             \
    shell_module_host = host;                                                           \
    return &(table);                                                                    \
  }

static inline void ShellModuleLog(int level, const char* text, size_t length) {
  if (shell_module_host && shell_module_host->Log) shell_module_host->Log(level, text, length);
}

/* Writes `message` into a method's error buffer, truncated, always terminated. */
static inline void ShellModuleSetError(char* error, size_t capacity, const char* message) {
  size_t i = 0;
  if (!error || capacity == 0) return;
  for (; message && message[i] && i + 1 < capacity; ++i) error[i] = message[i];
  error[i] = '\0';
}

#ifdef __cplusplus
#include <exception>    // Required for: std::exception in ShellModuleThunk
#include <string_view>  // Required for: the C++ log helpers

inline void ShellModuleLogInfo(std::string_view text) { ShellModuleLog(SHELL_MODULE_LOG_INFO, text.data(), text.size()); }
inline void ShellModuleLogWarning(std::string_view text) { ShellModuleLog(SHELL_MODULE_LOG_WARNING, text.data(), text.size()); }
inline void ShellModuleLogError(std::string_view text) { ShellModuleLog(SHELL_MODULE_LOG_ERROR, text.data(), text.size()); }

/* Turns `void F()` into a ShellModuleMethodFn: an exception F raises becomes
 * status 1 and its message, so none crosses into the host. */
template <void (*F)()>
int ShellModuleThunk(char* error, size_t errorCapacity) noexcept {
  try {
    F();
    return 0;
  } catch (const std::exception& e) {
    ShellModuleSetError(error, errorCapacity, e.what());
  } catch (...) {
    ShellModuleSetError(error, errorCapacity, "unknown exception");
  }
  return 1;
}
#endif

#endif /* SHELL_MODULE_SDK_H */
