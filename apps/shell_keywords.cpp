// shell-keywords: the keyword engine on the command line, UTF-8 in and out.
// `shell-keywords --help` prints the full usage (kHelp below).
//
// Output is buffered and written when the buffer fills or when no more input
// is waiting, so a pipe fed line by line still gets each answer at once.
// find-all prints each occurrence as the scan finds it: memory stays bounded
// by the longest line, whatever the number of occurrences. Any error prints
// one message on stderr and exits with status 2; `build` then leaves FILE as
// it was (it writes a temporary file and renames; SIGINT, SIGTERM and SIGHUP
// remove the temporary file).

#include <poll.h>    // LineReader: flush before waiting for input
#include <unistd.h>  // read, write

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/option_parser.h"
#include "core/utf.h"
#include "keywords/atomic_save.h"
#include "keywords/normalized_match.h"
#include "keywords/string_match_ex.h"
#include "keywords/text_lines.h"
#include "keywords/whole_characters.h"
#include "keywords/word_list.h"

#ifndef SHELL_PROJECT_VERSION
// Used when the build does not define the macro; --version then prints this word.
#define SHELL_PROJECT_VERSION "unknown"
#endif

namespace {

// Printed alone after a missing or unknown command and after an OptionError, and followed by kHelp
// for --help. It ends in a newline because other output may follow it directly.
constexpr const char* kUsage =
    "usage: shell-keywords build WORDS -o FILE [--max-expansions N]\n"
    "       shell-keywords expand [--json] PATTERN...\n"
    "       shell-keywords find|find-all|contains|mask|mask-reverse (-k WORDS | -a FILE)\n"
    "                      [-c CHAR] [--json] [--strict] [--normalize[=STEPS]] [--fillers CHARS]\n"
    "                      [--whitelist WORDS] [--max-expansions N] [TEXT...]\n"
    "       shell-keywords --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Commands\n"
    "  build         expand the patterns of WORDS and write the automaton FILE\n"
    "  expand        print the keywords each PATTERN stands for, one per line\n"
    "  find          the first occurrence in each text (an empty line if none)\n"
    "  find-all      every occurrence, tab separated, in the order found\n"
    "  contains      true or false\n"
    "  mask          the text with each occurrence's characters replaced by CHAR\n"
    "  mask-reverse  the text with every CJK ideograph outside occurrences replaced\n"
    "\n"
    "Input\n"
    "  WORDS is a UTF-8 file of patterns, one per line (\"-\" reads stdin). A leading\n"
    "  byte-order mark and a trailing CR are dropped and empty lines are skipped;\n"
    "  every other line is a pattern, spaces included (there are no comment lines).\n"
    "  The ops run on each TEXT argument, or on each line of stdin when there is none.\n"
    "  An invalid UTF-8 line of stdin is answered with the bad bytes read as U+FFFD\n"
    "  and one warning on stderr; --strict stops there with an error instead.\n"
    "\n"
    "Options\n"
    "  -k WORDS            patterns from a word file\n"
    "  -a FILE             an automaton file written by build\n"
    "  -o FILE             build's output\n"
    "  -c CHAR             mask character (default *)\n"
    "  --json              one JSON value per output line (string, null, array,\n"
    "                      boolean); the wildcard shows as \\u0000. In text mode\n"
    "                      expand shows the wildcard as \\0\n"
    "  --strict            an invalid UTF-8 line of stdin is an error\n"
    "  --normalize[=STEPS] match through a normalising front end; STEPS is a comma\n"
    "                      list of case, width, traditional, fillers (default: all):\n"
    "                      case folding, full-width to half-width, traditional to\n"
    "                      simplified characters, and skipping filler characters\n"
    "                      (spaces, punctuation, symbols, zero-width characters)\n"
    "                      between the characters of a keyword. Results and masks\n"
    "                      are in the original text.\n"
    "  --fillers CHARS     the filler characters instead of the default set\n"
    "  --whitelist WORDS   words (one per line) that are never masked or reported\n"
    "  --max-expansions N  most keywords one pattern may expand to (default 4000000)\n"
    "  --                  ends the options\n"
    "\n"
    "Exit status: 0 on success, 2 on any error (the message is on stderr).\n";

// Bad input or arguments: reported on stderr, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the process is doing, for an out-of-memory message.
const char* g_phase = "starting";

// Help and Version can come from the first argument or from a flag after another command.
// ParseArgs settles which op wins, and Run handles the first two and last two values itself, so
// RunOp sees only the searches and masks.
enum class Op { Build, Expand, Find, FindAll, Contains, Mask, MaskReverse, Help, Version };

// Filled and checked by ParseArgs, then only read. An empty optional means the option was not
// given, which the per-command checks depend on; an empty settings.Fillers has the same meaning
// for --fillers.
struct Options {
  Op op = Op::Build;
  std::optional<std::string> words;      // -k, or build's WORDS
  std::optional<std::string> automaton;  // -a
  std::optional<std::string> output;     // -o
  std::optional<std::string> whitelist;
  char16_t maskChar = u'*';
  bool json = false;
  bool strict = false;
  bool normalize = false;
  NormalizerSettings settings;
  std::uint64_t maxExpansions = BaseMatch::kDefaultExpansionLimit;
  std::vector<std::string> args;         // TEXTs or PATTERNs
};

// The first argument must be the command, matched exactly. "--json find" therefore fails as an
// unknown command '--json', while options after the command may stand in any order.
Op ParseOp(std::string_view name) {
  if (name == "build") return Op::Build;
  if (name == "expand") return Op::Expand;
  if (name == "find") return Op::Find;
  if (name == "find-all") return Op::FindAll;
  if (name == "contains") return Op::Contains;
  if (name == "mask") return Op::Mask;
  if (name == "mask-reverse") return Op::MaskReverse;
  if (name == "--help" || name == "-h") return Op::Help;
  if (name == "--version") return Op::Version;
  throw UsageError("unknown command '" + std::string(name) + "'\n" + kUsage);
}

// Strict conversion for everything that arrives as an argument; `where` names the argument in the
// message, followed by the byte offset of the bad sequence. Lines of stdin do not pass through
// here but through Utf8Lines in Run.
std::u16string ToUtf16(std::string_view utf8, const std::string& where) {
  try {
    return Utf8ToUtf16(utf8, Utf::Strict);
  } catch (const UtfError& e) {
    throw UsageError(where + ": invalid UTF-8 at byte " + std::to_string(e.Offset));
  }
}

void ParseSteps(std::string_view list, NormalizerSettings& s) {
  // A given list replaces the defaults rather than adding to them, so every step starts off:
  // "case,width" leaves traditional and fillers false. An empty list, from "--normalize=", turns
  // all four off.
  s.FoldCase = s.FullWidth = s.Traditional = s.SkipFillers = false;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view step = list.substr(0, comma);
    if (step == "case") s.FoldCase = true;
    else if (step == "width") s.FullWidth = true;
    else if (step == "traditional") s.Traditional = true;
    else if (step == "fillers") s.SkipFillers = true;
    else throw UsageError("--normalize: unknown step '" + std::string(step) + "' (case, width, traditional, fillers)");
    // The npos test is required: npos + 1 wraps to 0, so substr would return the same list and the
    // loop would never end. "case," is accepted, since the rest after the comma is empty, but
    // ",case" fails on an empty step.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
}

Options ParseArgs(int argc, char** argv) {
  if (argc < 2) throw UsageError(std::string("missing command\n") + kUsage);
  Options o;
  o.op = ParseOp(argv[1]);
  // The parser is a temporary, but `parsed` may outlive it because the option names it refers to
  // are string literals. Parsing starts at index 2, after the program name and the command.
  const ParsedOptions parsed = OptionParser({{"--help", OptionKind::Flag, "-h"},
                                             {"--version"},
                                             {"--json"},
                                             {"--strict"},
                                             {"--normalize", OptionKind::OptionalValue},
                                             {"--fillers", OptionKind::Value},
                                             {"--whitelist", OptionKind::Value},
                                             {"--max-expansions", OptionKind::Value},
                                             {"-k", OptionKind::Value},
                                             {"-a", OptionKind::Value},
                                             {"-o", OptionKind::Value},
                                             {"-c", OptionKind::Value}})
                                    .Parse(argc, argv, 2);
  o.args = parsed.Operands();
  // Help wins over Version, and both replace the command, so the per-command checks below are
  // skipped. The option values are still read first: "find --help -c ab" fails on -c.
  if (parsed.Has("--help")) o.op = Op::Help;
  else if (parsed.Has("--version")) o.op = Op::Version;
  o.json = parsed.Has("--json");
  o.strict = parsed.Has("--strict");
  o.normalize = parsed.Has("--normalize");
  if (auto steps = parsed.Value("--normalize")) ParseSteps(*steps, o.settings);
  if (auto v = parsed.Value("--fillers")) {
    o.settings.Fillers = ToUtf16(*v, "--fillers");
    // An empty set must be refused here, because an empty Fillers is what the later tests take to
    // mean that --fillers was not given.
    if (o.settings.Fillers.empty()) throw UsageError("--fillers wants at least one character");
  }
  o.whitelist = parsed.Value("--whitelist");
  if (auto v = parsed.Value("--max-expansions"))
    o.maxExpansions = static_cast<std::uint64_t>(ParseWhole("--max-expansions", *v, 0, 999'999'999'999'999'999));
  o.words = parsed.Value("-k");
  o.automaton = parsed.Value("-a");
  o.output = parsed.Value("-o");
  if (auto v = parsed.Value("-c")) {
    std::u16string c = ToUtf16(*v, "-c");
    // The size counts UTF-16 units. A character outside the Basic Multilingual Plane takes two, as
    // a surrogate pair, and could not be held in the single char16_t of maskChar.
    if (c.size() != 1) throw UsageError("-c wants exactly one character of the Basic Multilingual Plane");
    o.maskChar = c[0];
  }

  // Any of the three options selects the normalising matcher. MakeMatcher computes the same
  // condition again, so the two must be changed together.
  const bool normalizing = o.normalize || o.whitelist || !o.settings.Fillers.empty();
  switch (o.op) {
    case Op::Help:
    case Op::Version:
      break;
    case Op::Build:
      if (o.words) throw UsageError("build takes WORDS as an argument, not -k");
      if (o.args.size() != 1) throw UsageError("build wants exactly one WORDS file");
      if (!o.output) throw UsageError("build needs -o FILE");
      if (o.automaton) throw UsageError("build takes no -a");
      if (normalizing) throw UsageError("--normalize, --fillers and --whitelist apply to the searches, not to build");
      // From here on build's operand is in the same field as -k, so Run reads the word list from
      // o.words. The args are cleared since they no longer stand for texts or patterns.
      o.words = o.args[0];
      o.args.clear();
      break;
    case Op::Expand:
      if (o.words || o.automaton || o.output) throw UsageError("expand takes only patterns");
      if (o.args.empty()) throw UsageError("expand needs at least one PATTERN");
      break;
    default:
      if (o.output) throw UsageError("-o applies only to build");
      // The two flags are equal both when neither source is given and when both are, so one
      // comparison refuses both cases. MakeMatcher relies on this: without words it dereferences
      // automaton unchecked.
      if (o.words.has_value() == o.automaton.has_value()) throw UsageError("give exactly one of -k WORDS and -a FILE");
      // Stdin can serve one purpose only. With no text arguments it supplies the texts, so a word
      // list cannot come from it too. An absent optional compares unequal to "-", so no has_value
      // test is needed.
      if ((o.words == "-" || o.whitelist == "-") && o.args.empty())
        throw UsageError(std::string(o.words == "-" ? "-k -" : "--whitelist -") +
                         " reads stdin, so give the texts as arguments");
      if (o.words == "-" && o.whitelist == "-") throw UsageError("-k and --whitelist cannot both read stdin");
      break;
  }
  // With --whitelist or --fillers alone the normalising matcher is used only for that feature, so
  // the folding steps go off. "--whitelist W" ends with all four steps off; "--fillers CHARS" ends
  // with only SkipFillers on; "--normalize=case --fillers CHARS" ends with FoldCase and
  // SkipFillers on.
  if (normalizing && !o.normalize) o.settings.FoldCase = o.settings.FullWidth = o.settings.Traditional = false;
  if (!o.settings.Fillers.empty()) o.settings.SkipFillers = true;
  else if (normalizing && !o.normalize) o.settings.SkipFillers = false;
  return o;
}

// Builds with `build` (a StringMatchEx or a NormalizedMatch) and names the
// offending line on failure; the message of a pattern error is kept verbatim.
template <typename Build>
void BuildFrom(const WordList& words, Build&& build) {
  try {
    build(words.Patterns);
  } catch (const KeywordPatternError& e) {
    throw UsageError(words.WhereIs(e.Pattern) + ExplainPatternError(e));
  } catch (const KeywordLimitError& e) {
    throw UsageError(words.WhereIs(e.Pattern) + e.what() + "; --max-expansions N raises the limit");
  } catch (const KeywordUnusableError& e) {
    throw UsageError(words.Where(e.PatternIndex) + e.what());
  }
}

// Turns a word list failure into a UsageError with the same text. Other exceptions, such as
// bad_alloc, pass through to main.
WordList ReadWords(const std::string& path) {
  try {
    return WordList::Read(path);
  } catch (const WordListError& e) {
    throw UsageError(e.what());
  }
}

// The temporary file is removed first, while the process still runs. The default action must be
// restored before raise, or the signal would come back to this handler; with it, the process ends
// by the signal itself and its parent sees that.
extern "C" void RemoveTempAndDie(int sig) {
  RemovePendingTemporaryFile();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void SaveAtomically(const StringMatchEx& matcher, const std::string& target) {
  // The handlers go in before the save starts, so there is no moment when a temporary file exists
  // and a signal would leave it behind.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveTempAndDie);
  try {
    SaveAutomatonAtomically(matcher, target);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

void LoadAutomaton(StringMatchEx& matcher, const std::string& path) {
  try {
    matcher.Load(std::filesystem::path(path));
  } catch (const AutomatonFileError& e) {
    std::string message = std::string("bad automaton file: ") + e.what();
    if (WordList::LooksLikeText(path)) message += " (it looks like a text file: a word list is read with -k " + path + ")";
    throw UsageError(message);
  } catch (const std::bad_alloc&) {
    // Must stand before the std::exception handler, which would otherwise catch it as a file
    // problem. Rethrown, it reaches main, which reports it with the current phase.
    throw;
  } catch (const std::exception& e) {
    throw UsageError(path + ": " + e.what());
  }
}

// Buffered stdout: one write(2) per 64 KiB, or whenever the input has
// nothing more waiting.
class Output {
 public:
  // Callers append directly to this string and then call MaybeFlush. Flush empties it but never
  // replaces it, so a reference to it stays valid as long as the Output lives.
  std::string& Buffer() { return m_buffer; }
  void MaybeFlush() {
    if (m_buffer.size() >= kLimit) Flush();
  }
  void Flush() {
    std::size_t done = 0;
    // write may take only part of the data, so the loop goes on from `done`. An interrupted call
    // is repeated, and any other failure throws with the buffer left uncleared.
    while (done < m_buffer.size()) {
      const ssize_t n = ::write(1, m_buffer.data() + done, m_buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw UsageError(std::string("cannot write to stdout: ") + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
  }

 private:
  static constexpr std::size_t kLimit = 64 * 1024;
  std::string m_buffer;
};

// The lines of stdin, read in large blocks into one buffer that is reused
// (a partial last line moves to its front); before it would wait for more
// input it flushes the output, so interactive use sees every answer.
class LineReader {
 public:
  explicit LineReader(Output& out) : m_out(out), m_data(new char[kChunk]), m_capacity(kChunk) {}

  // Every complete line buffered, as one view ending in '\n' (reading more
  // when there is none), or the last line when the input ends without one.
  bool NextBlock(std::string_view& block) {
    // Each turn looks for the last newline among the new bytes and returns everything up to it, or
    // reads more. With "ab\ncd" buffered, the first call returns "ab\n"; "cd" waits for more input
    // and is returned at the end if no newline follows. The view points into m_data, so it must be
    // used up before the next call, which may move or free those bytes.
    while (true) {
      // Only bytes not yet searched: a long line is read in many pieces.
      std::size_t end = m_begin;
      if (const void* nl = ::memrchr(m_data.get() + m_scan, '\n', m_filled - m_scan))
        end = static_cast<std::size_t>(static_cast<const char*>(nl) - m_data.get()) + 1;
      else if (m_eof)
        end = m_filled;
      m_scan = m_filled;
      if (end > m_begin) {
        block = std::string_view(m_data.get() + m_begin, end - m_begin);
        m_begin = end;
        return true;
      }
      // The end of input is tested only after the remaining bytes were offered, so a last line
      // without a newline is not lost.
      if (m_eof) return false;
      Fill();
    }
  }

 private:
  void Fill() {
    const std::size_t partial = m_filled - m_begin;
    // Either branch leaves at least half the buffer free. That also keeps the read below from
    // asking for 0 bytes, whose result of 0 would be taken for the end of input. With 1048576
    // bytes, a partial line of 600000 doubles the buffer, while one of 500000 is moved to the
    // front.
    if (partial > m_capacity / 2) {
      // A long line: grow geometrically.
      std::unique_ptr<char[]> bigger(new char[m_capacity * 2]);
      std::memcpy(bigger.get(), m_data.get() + m_begin, partial);
      m_data = std::move(bigger);
      m_capacity *= 2;
    } else if (m_begin > 0) {
      // memmove, because the old and new places of the partial line can overlap.
      std::memmove(m_data.get(), m_data.get() + m_begin, partial);
    }
    m_begin = 0;
    // The partial line was already searched and holds no newline, so the next scan starts after
    // it.
    m_scan = m_filled = partial;
    pollfd p{0, POLLIN, 0};
    // With a timeout of 0, poll returns 0 at once when nothing is waiting; only then would read
    // block, so the answers so far go out first. At the end of input poll reports the descriptor
    // ready and the final flush is left to Run.
    if (::poll(&p, 1, 0) == 0) m_out.Flush();
    ssize_t n;
    do {
      n = ::read(0, m_data.get() + m_filled, m_capacity - m_filled);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw UsageError(std::string("stdin: read failed: ") + std::strerror(errno));
    m_filled += static_cast<std::size_t>(n);
    if (n == 0) m_eof = true;
  }

  static constexpr std::size_t kChunk = 1 << 20;
  Output& m_out;
  std::unique_ptr<char[]> m_data;
  std::size_t m_capacity;
  std::size_t m_filled = 0;  // bytes in m_data
  std::size_t m_begin = 0;   // start of the next line
  std::size_t m_scan = 0;    // [m_begin, m_scan) holds no '\n'
  bool m_eof = false;
};

// Formats answers into the Output's own buffer and never writes by itself, so the Output must
// outlive it and the caller decides when to flush. Every answer ends in exactly one newline, which
// keeps one output line per text, except where text mode prints a string that itself holds a
// newline.
class Printer {
 public:
  Printer(Output& out, bool json) : m_out(out.Buffer()), m_json(json) {}

  void String(std::u16string_view s) {
    if (m_json) {
      // dump adds the quotes and escapes control characters, so a newline inside a TEXT argument
      // does not break the line.
      m_out += nlohmann::json(Utf16ToUtf8(s)).dump();
    } else {
      m_out += Utf16ToUtf8(s);
    }
    m_out += '\n';
  }
  void Null() { m_out += m_json ? std::string_view("null\n") : std::string_view("\n"); }
  void Bool(bool b) { m_out += b ? std::string_view("true\n") : std::string_view("false\n"); }
  // A list printed as it is produced: Open, Item..., Close.
  void Open() {
    // Reset for each list, so that the first item of a new line gets no separator.
    m_first = true;
    if (m_json) m_out += '[';
  }
  void Item(std::u16string_view s) {
    if (!m_first) m_out += m_json ? ',' : '\t';
    m_first = false;
    if (m_json) {
      m_out += nlohmann::json(Utf16ToUtf8(s)).dump();
    } else {
      m_out += Utf16ToUtf8(s);
    }
  }
  void Close() { m_out += m_json ? "]\n" : "\n"; }

 private:
  std::string& m_out;
  bool m_json;
  bool m_first = true;
};

// Either matcher; both answer the same calls.
using Matcher = std::variant<StringMatchEx, NormalizedMatch>;

void RunOp(const Matcher& matcher, const Options& o, std::u16string_view text, Output& out, Printer& print) {
  // The lambda is compiled once for each matcher type, so any method called on m here must exist
  // in both StringMatchEx and NormalizedMatch with arguments that fit.
  std::visit(
      [&](const auto& m) {
        switch (o.op) {
          case Op::Find:
            if (auto at = m.FindFirstAt(text)) {
              // The span is adjusted before it is cut out of the text, and find-all does the same.
              // Mask has its own step, run on the finished copy with the original text beside it;
              // mask-reverse prints the matcher's result as it comes.
              WidenToCharacters(text, at->first, at->second);
              print.String(text.substr(at->first, at->second));
            } else {
              print.Null();
            }
            break;
          case Op::FindAll:
            print.Open();
            m.FindAll(text, [&](std::size_t start, std::size_t length) {
              WidenToCharacters(text, start, length);
              print.Item(text.substr(start, length));
              // Flushing inside the callback bounds the buffer even when one text has very many
              // occurrences. An open list may be cut across writes, since Printer keeps its state
              // apart from the buffer.
              out.MaybeFlush();
            });
            print.Close();
            break;
          case Op::Contains: print.Bool(m.ContainsAny(text)); break;
          case Op::Mask: {
            std::u16string masked = m.Replace(text, o.maskChar);
            MaskWholeCharacters(text, masked, o.maskChar);
            print.String(masked);
            break;
          }
          case Op::MaskReverse: print.String(m.Replace_Reverse(text, o.maskChar)); break;
          default: break;
        }
      },
      matcher);
  out.MaybeFlush();
}

// Builds the matcher that serves every text. Words from -k go straight to the matcher that will be
// used; an automaton is always loaded into `plain` first, and returned as it is unless a
// normalising option was given. g_phase is updated on the way so that running out of memory names
// the step.
Matcher MakeMatcher(const Options& o) {
  g_phase = "reading the keywords";
  StringMatchEx plain;
  // Set before any keywords are, so that the limit applies to their expansion; the normalising
  // matcher below gets it in the same order.
  plain.SetExpansionLimit(o.maxExpansions);
  std::optional<WordList> words;
  if (o.words) {
    words = ReadWords(*o.words);
  } else {
    g_phase = "loading the automaton";
    LoadAutomaton(plain, *o.automaton);
  }
  g_phase = "building the matcher";
  const bool normalizing = o.normalize || o.whitelist || !o.settings.Fillers.empty();
  if (!normalizing) {
    if (words) BuildFrom(*words, [&](const auto& patterns) { plain.SetKeywords(patterns); });
    return Matcher(std::move(plain));
  }
  NormalizedMatch m(o.settings);
  m.SetExpansionLimit(o.maxExpansions);
  if (!words) {
    // The automaton holds the keywords as given: rebuild them normalised.
    words.emplace();
    words->Source = *o.automaton;
    words->Patterns = plain.MatchKeywords();
  }
  BuildFrom(*words, [&](const auto& patterns) { m.SetKeywords(patterns); });
  if (o.whitelist) {
    const WordList white = ReadWords(*o.whitelist);
    // A separate BuildFrom call with the whitelist's own WordList, so an error names a line of
    // that file and not of the keywords.
    BuildFrom(white, [&](const auto& list) { m.SetWhitelist(list); });
  }
  return Matcher(std::move(m));
}

// Used in text mode only, where a raw wildcard unit would be hard to see. Each one becomes two
// characters, a backslash and a zero: a, wildcard, b prints as a\0b.
std::u16string ShowWildcard(std::u16string s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c == BaseMatch::kWildcard) out += u"\\0";
    else out += c;
  }
  return out;
}

// Carries out one command and returns 0; every failure leaves as an exception for main. Help and
// Version write through std::cout, while the other output goes through Output and write(2), which
// bypasses the stream's buffer, so the two must not be mixed in one command.
int Run(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  Output out;
  Printer print(out, o.json);

  if (o.op == Op::Help) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  if (o.op == Op::Version) {
    std::cout << "shell-keywords " << SHELL_PROJECT_VERSION << '\n';
    return 0;
  }
  if (o.op == Op::Build) {
    g_phase = "reading the keywords";
    const WordList words = ReadWords(*o.words);
    StringMatchEx m;
    m.SetExpansionLimit(o.maxExpansions);
    g_phase = "building the automaton";
    BuildFrom(words, [&](const auto& patterns) { m.SetKeywords(patterns); });
    // Reached only when every pattern was accepted, so a bad word list never touches the output
    // file.
    g_phase = "saving the automaton";
    SaveAtomically(m, *o.output);
    return 0;
  }
  if (o.op == Op::Expand) {
    // Convert and expand everything first, so a bad pattern prints nothing.
    std::vector<std::u16string> expanded;
    for (std::size_t i = 0; i < o.args.size(); ++i) {
      // Counted from 1 for the message, while ExpandMatchable gets the index from 0.
      const std::string where = "pattern argument " + std::to_string(i + 1);
      std::u16string p = ToUtf16(o.args[i], where);
      try {
        // Refused exactly where build and the searches refuse it.
        for (auto& k : BaseMatch::ExpandMatchable(p, i, o.maxExpansions)) expanded.push_back(std::move(k));
      } catch (const KeywordPatternError& e) {
        throw UsageError(where + ": " + ExplainPatternError(e));
      } catch (const KeywordLimitError& e) {
        throw UsageError(where + ": " + e.what() + "; --max-expansions N raises the limit");
      } catch (const KeywordUnusableError& e) {
        throw UsageError(where + ": " + e.what());
      }
    }
    // Only the chosen branch is evaluated, so k is moved from in text mode and left alone for
    // JSON.
    for (auto& k : expanded) print.String(o.json ? k : ShowWildcard(std::move(k)));
    out.Flush();
    return 0;
  }

  const Matcher m = MakeMatcher(o);
  g_phase = "searching";
  if (!o.args.empty()) {
    // All texts are converted before the first search, so invalid UTF-8 in the last argument stops
    // the run with no answers printed.
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < o.args.size(); ++i)
      texts.push_back(ToUtf16(o.args[i], "text argument " + std::to_string(i + 1)));
    for (const auto& t : texts) RunOp(m, o, t, out, print);
  } else {
    // Takes the Output so that it can flush the pending answers before it waits for input.
    LineReader in(out);
    // contains with the plain matcher, the usual filter call, skips the
    // per-line dispatch.
    const StringMatchEx* plainContains = o.op == Op::Contains ? std::get_if<StringMatchEx>(&m) : nullptr;
    Utf8Lines lines(o.strict ? Utf::Strict : Utf::Replace);
    // Called for each line. plainContains is null for other commands and for the normalising
    // matcher, and those lines take the general path through RunOp.
    auto answer = [&](std::u16string_view line, long) {
      if (plainContains) {
        print.Bool(plainContains->ContainsAny(line));
        out.MaybeFlush();
      } else {
        RunOp(m, o, line, out, print);
      }
    };
    auto warn = [&](long number, std::size_t byte) {
      out.Flush();  // the answers before it come first
      std::cerr << "shell-keywords: warning: stdin:" << number << ": invalid UTF-8 at byte " << byte
                << "; the bad bytes are read as U+FFFD\n";
    };
    std::string_view block;
    // Feed must be done with the block before the next turn, because NextBlock may overwrite it.
    while (in.NextBlock(block)) {
      try {
        lines.Feed(block, answer, warn);
      } catch (const UtfError& e) {
        // Sends out the answers for the lines before the bad one, so they are not lost when the
        // exception ends the run.
        out.Flush();
        throw UsageError("stdin:" + std::to_string(lines.NextNumber()) + ": " + e.what());
      }
    }
  }
  // Writes what is still below the limit; without it short runs would print nothing, as Output has
  // no destructor that flushes.
  out.Flush();
  return 0;
}

}  // namespace

// Maps every outcome to an exit status. The order of the handlers matters: OptionError and
// bad_alloc both derive from std::exception, so they must come before it. An OptionError prints
// the usage text as well, while a UsageError reaches the last handler and prints just its own
// message.
int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    return Run(argc, argv);
  } catch (const OptionError& e) {
    return ReportBadOptions("shell-keywords", e, kUsage);
  } catch (const std::bad_alloc&) {
    // g_phase points to a string literal, so naming the step needs no new allocation at a time
    // when memory has run out.
    std::cerr << "shell-keywords: out of memory while " << g_phase << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "shell-keywords: " << e.what() << '\n';
    return 2;
  }
}
