// shell-keywords: the keyword engine on the command line, UTF-8 in and out.
//
//   shell-keywords build WORDS -o FILE
//   shell-keywords expand [--json] PATTERN...
//   shell-keywords OP (-k WORDS | -a FILE) [-c CHAR] [--json] [TEXT...]
//       OP = find | find-all | contains | mask | mask-reverse
//
// WORDS is a file of patterns, one per line ("-" reads stdin); a trailing CR
// is dropped and empty lines are skipped. OP runs on each TEXT argument, or on
// each line of stdin when there is none, and prints one line per input. With
// --json every output is one JSON value per line (string, null, array of
// strings or boolean); the wildcard U+0000 shows as \u0000. "--" ends the
// options. Any error prints one message on stderr and exits with status 2;
// `build` then leaves FILE as it was (it writes a temporary file and renames).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utf.h"
#include "keywords/string_match_ex.h"

namespace {

constexpr const char* kUsage =
    "usage: shell-keywords build WORDS -o FILE\n"
    "       shell-keywords expand [--json] PATTERN...\n"
    "       shell-keywords find|find-all|contains|mask|mask-reverse (-k WORDS | -a FILE)\n"
    "                      [-c CHAR] [--json] [TEXT...]\n";

// Bad input or arguments: reported on stderr, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Op { Build, Expand, Find, FindAll, Contains, Mask, MaskReverse };

struct Options {
  Op op = Op::Build;
  std::optional<std::string> words;      // -k, or build's WORDS
  std::optional<std::string> automaton;  // -a
  std::optional<std::string> output;     // -o
  char16_t maskChar = u'*';
  bool json = false;
  std::vector<std::string> args;         // TEXTs or PATTERNs
};

Op ParseOp(std::string_view name) {
  if (name == "build") return Op::Build;
  if (name == "expand") return Op::Expand;
  if (name == "find") return Op::Find;
  if (name == "find-all") return Op::FindAll;
  if (name == "contains") return Op::Contains;
  if (name == "mask") return Op::Mask;
  if (name == "mask-reverse") return Op::MaskReverse;
  throw UsageError("unknown command '" + std::string(name) + "'\n" + kUsage);
}

std::u16string ToUtf16(std::string_view utf8, const std::string& where) {
  try {
    return Utf8ToUtf16(utf8, Utf::Strict);
  } catch (const UtfError& e) {
    throw UsageError(where + ": invalid UTF-8 at byte " + std::to_string(e.Offset));
  }
}

Options ParseArgs(int argc, char** argv) {
  if (argc < 2) throw UsageError(std::string("missing command\n") + kUsage);
  Options o;
  o.op = ParseOp(argv[1]);
  bool optionsDone = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError("option " + std::string(a) + " needs a value");
      return argv[++i];
    };
    if (optionsDone || a.size() < 2 || a[0] != '-') {
      o.args.emplace_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "-k") {
      if (o.words) throw UsageError("-k given twice");
      o.words = value();
    } else if (a == "-a") {
      if (o.automaton) throw UsageError("-a given twice");
      o.automaton = value();
    } else if (a == "-o") {
      if (o.output) throw UsageError("-o given twice");
      o.output = value();
    } else if (a == "-c") {
      std::u16string c = ToUtf16(value(), "-c");
      if (c.size() != 1) throw UsageError("-c wants exactly one character of the Basic Multilingual Plane");
      o.maskChar = c[0];
    } else {
      throw UsageError("unknown option " + std::string(a) + "\n" + kUsage);
    }
  }

  switch (o.op) {
    case Op::Build:
      if (o.words) throw UsageError("build takes WORDS as an argument, not -k");
      if (o.args.size() != 1) throw UsageError("build wants exactly one WORDS file");
      if (!o.output) throw UsageError("build needs -o FILE");
      if (o.automaton) throw UsageError("build takes no -a");
      o.words = o.args[0];
      o.args.clear();
      break;
    case Op::Expand:
      if (o.words || o.automaton || o.output) throw UsageError("expand takes only patterns");
      if (o.args.empty()) throw UsageError("expand needs at least one PATTERN");
      break;
    default:
      if (o.output) throw UsageError("-o applies only to build");
      if (o.words.has_value() == o.automaton.has_value()) throw UsageError("give exactly one of -k WORDS and -a FILE");
      if (o.words == "-" && o.args.empty()) throw UsageError("-k - reads stdin, so give the texts as arguments");
      break;
  }
  return o;
}

std::string ReadAll(const std::string& path) {
  if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(path + ": cannot open: " + std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw UsageError(path + ": read failed");
  return data;
}

struct WordList {
  std::string source;
  std::vector<std::u16string> patterns;
  std::vector<int> lines;  // 1-based line of each pattern, for messages
};

WordList ReadWords(const std::string& path) {
  WordList w;
  w.source = path == "-" ? "stdin" : path;
  std::string data = ReadAll(path);
  std::size_t pos = 0;
  for (int line = 1; pos < data.size(); ++line) {
    std::size_t nl = data.find('\n', pos);
    std::string_view text(data.data() + pos, (nl == std::string::npos ? data.size() : nl) - pos);
    pos = nl == std::string::npos ? data.size() : nl + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    w.patterns.push_back(ToUtf16(text, w.source + ":" + std::to_string(line)));
    w.lines.push_back(line);
  }
  return w;
}

bool UnusableKeyword(const std::u16string& keyword) {
  return keyword.find_first_not_of(BaseMatch::kWildcard) == std::u16string::npos;
}

// Builds, and on failure names the offending line; the message of a pattern
// error is kept verbatim.
void Build(StringMatchEx& matcher, const WordList& words) {
  try {
    matcher.SetKeywords(words.patterns);
  } catch (const KeywordPatternError& e) {
    for (std::size_t i = 0; i < words.patterns.size(); ++i) {
      if (words.patterns[i] == e.Pattern) {
        throw UsageError(words.source + ":" + std::to_string(words.lines[i]) + ": " + e.what());
      }
    }
    throw UsageError(words.source + ": " + e.what());
  } catch (const std::out_of_range& e) {
    for (std::size_t i = 0; i < words.patterns.size(); ++i) {
      for (const auto& k : BaseMatch::ExpandKeyword(words.patterns[i])) {
        if (UnusableKeyword(k)) {
          throw UsageError(words.source + ":" + std::to_string(words.lines[i]) + ": " + e.what());
        }
      }
    }
    throw UsageError(words.source + ": " + e.what());
  }
}

// Writes next to the target and renames, so FILE is either the old file or
// the complete new one, never a partial write.
void SaveAtomically(const StringMatchEx& matcher, const std::string& target) {
  namespace fs = std::filesystem;
  fs::path dest(target);
  fs::path dir = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
  std::string tmpl = (dir / ("." + dest.filename().string() + ".tmp-XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) throw UsageError(target + ": cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno));
  auto fail = [&](const std::string& what) {
    int err = errno;
    close(fd);
    unlink(tmpl.c_str());
    throw UsageError(target + ": " + what + (err ? std::string(": ") + std::strerror(err) : std::string()));
  };
  // mkstemp makes the file 0600; give the result the mode a plain create would.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) fail("cannot set the mode of the temporary file");
  try {
    matcher.Save(fs::path(tmpl));
  } catch (const std::exception& e) {
    errno = 0;
    fail(std::string("write failed: ") + e.what());
  }
  if (fsync(fd) != 0) fail("cannot flush");
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmpl.c_str());
    throw UsageError(target + ": cannot close: " + std::strerror(err));
  }
  if (std::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    unlink(tmpl.c_str());
    throw UsageError(target + ": cannot replace: " + std::strerror(err));
  }
}

void LoadMatcher(StringMatchEx& matcher, const Options& o) {
  if (o.words) {
    Build(matcher, ReadWords(*o.words));
    return;
  }
  try {
    matcher.Load(std::filesystem::path(*o.automaton));
  } catch (const AutomatonFileError& e) {
    throw UsageError(std::string("bad automaton file: ") + e.what());
  } catch (const std::exception& e) {
    throw UsageError(*o.automaton + ": " + e.what());
  }
}

class Printer {
 public:
  explicit Printer(bool json) : m_json(json) {}

  void String(std::u16string_view s) {
    std::string u = Utf16ToUtf8(s);
    Line(m_json ? nlohmann::json(u).dump() : u);
  }
  void OptionalString(const std::optional<std::u16string>& s) {
    if (s) String(*s);
    else Line(m_json ? "null" : "");
  }
  void Strings(const std::vector<std::u16string>& list) {
    if (m_json) {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& s : list) a.push_back(Utf16ToUtf8(s));
      Line(a.dump());
      return;
    }
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += '\t';
      out += Utf16ToUtf8(list[i]);
    }
    Line(out);
  }
  void Bool(bool b) { Line(b ? "true" : "false"); }

  void Finish() {
    std::cout.flush();
    if (!std::cout) throw UsageError("cannot write to stdout");
  }

 private:
  void Line(const std::string& s) {
    std::cout.write(s.data(), static_cast<std::streamsize>(s.size()));
    std::cout.put('\n');
  }
  bool m_json;
};

void RunOp(const StringMatchEx& m, const Options& o, std::u16string_view text, Printer& out) {
  switch (o.op) {
    case Op::Find: out.OptionalString(m.FindFirst(text)); break;
    case Op::FindAll: out.Strings(m.FindAll(text)); break;
    case Op::Contains: out.Bool(m.ContainsAny(text)); break;
    case Op::Mask: out.String(m.Replace(text, o.maskChar)); break;
    case Op::MaskReverse: out.String(m.Replace_Reverse(text, o.maskChar)); break;
    default: break;
  }
}

int Run(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  Printer out(o.json);

  if (o.op == Op::Build) {
    StringMatchEx m;
    Build(m, ReadWords(*o.words));
    SaveAtomically(m, *o.output);
    return 0;
  }
  if (o.op == Op::Expand) {
    // Convert and expand everything first, so a bad pattern prints nothing.
    std::vector<std::u16string> expanded;
    for (std::size_t i = 0; i < o.args.size(); ++i) {
      std::u16string p = ToUtf16(o.args[i], "pattern " + std::to_string(i + 1));
      try {
        for (auto& k : BaseMatch::ExpandKeyword(p)) expanded.push_back(std::move(k));
      } catch (const KeywordPatternError& e) {
        throw UsageError(e.what());
      }
    }
    for (const auto& k : expanded) out.String(k);
    out.Finish();
    return 0;
  }

  StringMatchEx m;
  LoadMatcher(m, o);
  if (!o.args.empty()) {
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < o.args.size(); ++i) texts.push_back(ToUtf16(o.args[i], "text " + std::to_string(i + 1)));
    for (const auto& t : texts) RunOp(m, o, t, out);
  } else {
    std::string line;
    for (long n = 1; std::getline(std::cin, line); ++n) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      RunOp(m, o, ToUtf16(line, "stdin:" + std::to_string(n)), out);
    }
    if (std::cin.bad()) throw UsageError("stdin: read failed");
  }
  out.Finish();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "shell-keywords: " << e.what() << '\n';
    return 2;
  }
}
