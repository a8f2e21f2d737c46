#pragma once
// The engine's log: three levels used by the shell (information, warning,
// error) plus formatted information with positional placeholders.
//
//   Log::Info("CheckVersion");
//   Log::InfoFormat("LoadMetadataForAOTAssembly:{0}. ret:{1}", name, status);
//   Log::Error(path + " not exist Hotfix.dll");
//
// Lines go to every installed sink, in the order the sinks were added. With no
// sink installed a line goes to stdout as "[info] TEXT", "[warning] TEXT" or
// "[error] TEXT". Texts are UTF-8 and are written as given.
//
// Threads: a line may be logged from any thread; sinks are called under the
// log's own mutex, so a sink must not log.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class LogLevel { Info, Warning, Error };

[[nodiscard]] std::string_view LogLevelName(LogLevel level) noexcept;  // "info", "warning", "error"

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Formats `format` with {0} {1} {2} ... replaced by the arguments, then logs
  // it as information. A format that does not fit its arguments is logged
  // verbatim followed by the arguments, never thrown.
  template <class... Args>
  static void InfoFormat(std::string_view format, const Args&... args) {
    Info(Format(format, {ToText(args)...}));
  }

  // Positional formatting as InfoFormat does it, for callers that need the text.
  [[nodiscard]] static std::string Format(std::string_view format, const std::vector<std::string>& args);

  // Installs a sink; the returned id removes it again. While at least one sink
  // is installed the default stdout output is off.
  static int AddSink(Sink sink);
  static void RemoveSink(int id);

  // The platform's own log output, where a line goes when no sink is
  // installed: stdout as "[info] TEXT" here. It is the log's one platform
  // call, alone in core/log_console.cpp so that a port replaces that file
  // (Android: logcat). A sink that also wants the console calls it.
  static void WriteToConsole(LogLevel level, std::string_view text);

  // Converts one argument to its log text: strings as they are, integers in
  // decimal, floating point in the shortest form that reads back, bool as
  // "True"/"False".
  static std::string ToText(std::string_view s) { return std::string(s); }
  static std::string ToText(const char* s) { return std::string(s); }
  static std::string ToText(const std::string& s) { return s; }
  static std::string ToText(bool b) { return b ? "True" : "False"; }
  static std::string ToText(char c) { return std::string(1, c); }
  template <std::integral T>
  static std::string ToText(T v) { return std::to_string(v); }
  static std::string ToText(double v);
  static std::string ToText(float v) { return ToText(static_cast<double>(v)); }
};

// Collects log lines for the lifetime of the object (a test's view of the log).
class LogCapture {
 public:
  struct Line {
    LogLevel Level;
    std::string Text;
    bool operator==(const Line&) const = default;
  };

  explicit LogCapture(bool alsoPrint = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<Line> Lines() const;
  [[nodiscard]] std::vector<std::string> Texts() const;  // every line's text, in order
  [[nodiscard]] bool Contains(std::string_view text) const;  // some line equals text
  [[nodiscard]] bool ContainsSubstring(std::string_view text) const;
  void Clear();

 private:
  struct State;
  State* m_State;
  int m_SinkId;
};
