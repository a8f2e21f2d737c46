/*
 * Delivers log lines to a mutex-guarded list of sinks, falling back to the console when that list
 * is empty. LogCapture builds on this: its constructor registers a sink that appends to a
 * heap-allocated State, and its destructor unregisters it. State has its own mutex, taken inside
 * the log's mutex while a line is delivered and alone when captured lines are read or cleared.
 */
#include "core/log.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <charconv>
#include <mutex>

namespace {

struct Sinks {
  std::mutex Mutex;
  std::vector<std::pair<int, Log::Sink>> List;
  int NextId = 1;
};

// The log is the engine's process-wide service; its sink list is its only state.
Sinks& TheSinks() {
  // Constructed on first use, so logging also works while other files' static objects are still
  // being initialised.
  static Sinks sinks;
  return sinks;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
  Sinks& sinks = TheSinks();
  std::lock_guard lock(sinks.Mutex);
  if (sinks.List.empty()) {
    WriteToConsole(level, text);
    return;
  }
  // The mutex stays held through these calls and is not recursive, so a sink must not add or
  // remove sinks either.
  for (auto& [id, sink] : sinks.List) sink(level, text);
}

std::string Log::Format(std::string_view format, const std::vector<std::string>& args) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  for (const std::string& a : args) store.push_back(a);
  try {
    // Arguments are all strings here, so a numeric spec such as {0:d} throws too. For example,
    // "{0} {1}" with the single argument "a" becomes "{0} {1} a".
    return fmt::vformat(format, store);
  } catch (const fmt::format_error&) {
    std::string text(format);
    for (const std::string& a : args) text += " " + a;
    return text;
  }
}

std::string Log::ToText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminator, so the length comes from end; a failed conversion gives an
  // empty string.
  return std::string(buf, ec == std::errc() ? end : buf);
}

int Log::AddSink(Sink sink) {
  Sinks& sinks = TheSinks();
  std::lock_guard lock(sinks.Mutex);
  int id = sinks.NextId++;
  sinks.List.emplace_back(id, std::move(sink));
  return id;
}

void Log::RemoveSink(int id) {
  Sinks& sinks = TheSinks();
  std::lock_guard lock(sinks.Mutex);
  std::erase_if(sinks.List, [id](const auto& entry) { return entry.first == id; });
}

struct LogCapture::State {
  mutable std::mutex Mutex;
  std::vector<Line> Lines;
};

LogCapture::LogCapture(bool alsoPrint) : m_State(new State) {
  m_SinkId = Log::AddSink([state = m_State, alsoPrint](LogLevel level, std::string_view text) {
    {
      std::lock_guard lock(state->Mutex);
      state->Lines.push_back({level, std::string(text)});
    }
    // The %s relies on level names being terminated literals; text may not be terminated, so its
    // length is passed.
    if (alsoPrint) std::fprintf(stdout, "[%s] %.*s\n", LogLevelName(level).data(), static_cast<int>(text.size()), text.data());
  });
}

LogCapture::~LogCapture() {
  // Must precede the delete: RemoveSink waits for the log's mutex, so afterwards no delivery can
  // still be using State.
  Log::RemoveSink(m_SinkId);
  delete m_State;
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard lock(m_State->Mutex);
  return m_State->Lines;
}

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> texts;
  for (const Line& line : Lines()) texts.push_back(line.Text);
  return texts;
}

bool LogCapture::Contains(std::string_view text) const {
  for (const Line& line : Lines())
    if (line.Text == text) return true;
  return false;
}

bool LogCapture::ContainsSubstring(std::string_view text) const {
  for (const Line& line : Lines())
    if (line.Text.find(text) != std::string::npos) return true;
  return false;
}

void LogCapture::Clear() {
  std::lock_guard lock(m_State->Mutex);
  m_State->Lines.clear();
}
