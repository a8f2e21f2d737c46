// keyword-bench: the keyword engine side by side with pyahocorasick and
// Hyperscan on the same words and texts, single-threaded, in one run.
//
//   keyword-bench run DATA_DIR [--reps N] [--py-reps N] [--python PATH]
//   keyword-bench full DATA_DIR [--python PATH]         the full dictionary
//   keyword-bench mem build|load|hyperscan DATA_DIR [N]  (child processes)
//
// DATA_DIR holds what prepare_data.py writes. Every engine counts the same
// occurrences of each operation and a ratio is printed only where the counts
// agree (see README.md for what is counted). Exit status: 0 when every count
// agrees, 1 on a disagreement or an error; missed targets are reported in the
// table, not in the status.

#include <fcntl.h>
#include <hs.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf.h"
#include "keywords/normalized_match.h"
#include "keywords/string_match_ex.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both posix_spawn calls below pass this on, so the child processes run with this process's
// environment variables.
extern "C" char** environ;

// Reads the whole file in binary mode, so byte counts and offsets match what is on disk. A file
// that cannot be opened throws, while an empty one gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string() + " (run prepare_data.py first)");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Cuts at '\n' and drops empty lines: "a\n\nb" gives "a" and "b". A last line without a newline is
// kept. Word and pattern lists rely on this, since an empty keyword must not reach an engine.
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    // Without a further newline the line runs to the end of the data. pos then becomes size + 1,
    // which ends the loop.
    if (nl == std::string::npos) nl = data.size();
    if (nl > pos) out.emplace_back(data, pos, nl - pos);
    pos = nl + 1;
  }
  return out;
}

// Unlike SplitLines this copies nothing and keeps empty lines: "a\n\nb" gives three views, "a\n"
// gives "a" and an empty one, and an empty text gives one empty view. The views point into `text`,
// which has to outlive them and stay unchanged. Because both encodings are cut by the same rule,
// the UTF-8 and UTF-16 forms of a text give the same lines.
template <typename S>
std::vector<std::basic_string_view<typename S::value_type>> SplitViews(const S& text) {
  std::vector<std::basic_string_view<typename S::value_type>> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t nl = text.find('\n', pos);
    if (nl == S::npos) {
      out.emplace_back(text.data() + pos, text.size() - pos);
      return out;
    }
    out.emplace_back(text.data() + pos, nl - pos);
    pos = nl + 1;
  }
}

// Reads one figure of this process from the kernel's status text. For "VmRSS:   1234 kB" stol
// skips the blanks, stops at the unit and gives 1234. A field that is not there gives 0.
long VmKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    // The colon has to follow directly, so a name that is only the beginning of a longer field
    // does not match it.
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return 0;
}

// Best of `reps` wall-clock runs, in seconds; `fn` returns the run's count.
template <typename Fn>
std::pair<double, std::uint64_t> Best(int reps, Fn&& fn) {
  // Larger than any real run, so the first run replaces it. With reps below 1 it would come back
  // as the time, with a count of 0, which is why main raises both rep counts to at least 1.
  double best = 1e300;
  std::uint64_t count = 0;
  for (int r = 0; r < reps; ++r) {
    auto t0 = Clock::now();
    // The count returned is the last run's, not the fastest one's. Whatever fn creates and
    // destroys inside its body is part of the time measured.
    count = fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return {best, count};
}

// Runs a child and returns its stdout; throws when it fails.
std::string RunChild(const std::vector<std::string>& args) {
  // Only stdout goes through the pipe. The child's stderr stays that of this process, so its error
  // messages still reach the terminal while the caller gets nothing but the data.
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // In the child, the pipe's write end becomes descriptor 1 and the read end is closed. The parent
  // keeps the opposite end.
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which the caller keeps alive through the spawn.
  // The cast is there only because posix_spawn takes non-const char pointers.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // args[0] must be a path, as posix_spawn does not search PATH. A failure comes back as the
  // return value and not in errno, hence strerror(rc) below.
  int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its copy of the write end: while any copy is open, the read loop below
  // would not see the end of the output and would hang.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  std::string out;
  char buf[4096];
  // Drained to the end before waitpid. Waiting first could deadlock, because a child that fills
  // the pipe blocks in its write until someone reads.
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal counts as failed too, not only one with a nonzero exit status. Its
  // partial output is discarded.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string cmd;
    for (const auto& a : args) cmd += a + " ";
    throw std::runtime_error("child failed: " + cmd);
  }
  return out;
}

// Resolves the link to a real path, which lets RunChild start this same binary again in its mem
// mode.
std::string SelfExe() { return fs::read_symlink("/proc/self/exe").string(); }

// ---------------------------------------------------------------- engines

struct Data {
  // words and patterns describe the same dictionary in two forms. text8/text and clean8/clean are
  // the same two texts in UTF-8 and UTF-16: the peers scan the bytes, the shell's engine the
  // UTF-16 units.
  std::vector<std::string> words;       // raw, for the peers
  std::vector<std::u16string> patterns; // escaped, for SetKeywords
  std::string text8, clean8;
  std::u16string text, clean;
};

Data ReadData(const fs::path& dir) {
  Data d;
  d.words = SplitLines(ReadFile(dir / "words.txt"));
  for (const auto& p : SplitLines(ReadFile(dir / "patterns.txt"))) d.patterns.push_back(Utf8ToUtf16(p, Utf::Strict));
  d.text8 = ReadFile(dir / "text.txt");
  d.clean8 = ReadFile(dir / "clean.txt");
  d.text = Utf8ToUtf16(d.text8, Utf::Strict);
  d.clean = Utf8ToUtf16(d.clean8, Utf::Strict);
  // Only the sizes are compared. As SplitLines drops empty lines, a line that is blank in just one
  // of the files shows up here as a difference.
  if (d.words.size() != d.patterns.size()) throw std::runtime_error("words.txt and patterns.txt disagree");
  return d;
}

// Holds a compiled database and one scratch area, which Hyperscan writes to during a scan. The
// methods are const, yet two threads must not scan with the same object at once. The word list is
// needed only during construction, as later calls use the copied lengths.
class Hyperscan {
 public:
  explicit Hyperscan(const std::vector<std::string>& words) {
    std::vector<const char*> exprs;
    std::vector<std::size_t> lens;
    // No flags means that Hyperscan does not report where a match starts. Replace therefore works
    // the start out from the end offset and the word's length.
    std::vector<unsigned> flags(words.size(), 0), ids;
    for (std::size_t i = 0; i < words.size(); ++i) {
      exprs.push_back(words[i].data());
      lens.push_back(words[i].size());
      // The id is the word's index, so a match callback can look up m_chars[id] and m_bytes[id]
      // directly.
      ids.push_back(static_cast<unsigned>(i));
      // Two lengths per word: a word of two three-byte characters has 2 UTF-16 units and 6 bytes.
      // FirstLength reports units, to be comparable with the shell's engine, and Replace needs
      // bytes.
      m_chars.push_back(static_cast<std::uint32_t>(Utf8ToUtf16(words[i]).size()));
      m_bytes.push_back(static_cast<std::uint32_t>(words[i].size()));
    }
    hs_compile_error_t* err = nullptr;
    // Literal mode takes the words as plain bytes with explicit lengths, so characters special to
    // regular expressions need no escaping. That is why this side gets the raw words and not the
    // escaped patterns. Block mode expects the whole text in one call.
    if (hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(), static_cast<unsigned>(words.size()),
                             HS_MODE_BLOCK, nullptr, &m_db, &err) != HS_SUCCESS) {
      // The message belongs to the error object, so it is copied before that object is freed.
      std::string msg = err ? err->message : "unknown";
      hs_free_compile_error(err);
      throw std::runtime_error("hyperscan compile failed: " + msg);
    }
    if (hs_alloc_scratch(m_db, &m_scratch) != HS_SUCCESS) throw std::runtime_error("hyperscan scratch failed");
  }
  ~Hyperscan() {
    hs_free_scratch(m_scratch);
    hs_free_database(m_db);
  }
  // A copy would hold the same two pointers, and the database and scratch would be freed twice.
  Hyperscan(const Hyperscan&) = delete;
  Hyperscan& operator=(const Hyperscan&) = delete;

  std::size_t DatabaseBytes() const {
    std::size_t n = 0;
    hs_database_size(m_db, &n);
    return n;
  }

  // Counts every reported match, overlapping ones included: with the words "ab" and "b", the text
  // "ab" counts 2. Returning 0 keeps the scan going. The lambda captures nothing, which is what
  // lets it convert to a C function pointer, so the counter travels through ctx.
  std::uint64_t FindAll(std::string_view text) const {
    std::uint64_t n = 0;
    Scan(text, [](unsigned, unsigned long long, unsigned long long, unsigned, void* ctx) -> int {
      ++*static_cast<std::uint64_t*>(ctx);
      return 0;
    }, &n);
    return n;
  }

  bool ContainsAny(std::string_view text) const {
    // The callback's 1 stops the scan at the first match. Scan then returns HS_SCAN_TERMINATED, so
    // that status alone means that a word was found.
    return Scan(text, [](unsigned, unsigned long long, unsigned long long, unsigned, void*) -> int { return 1; },
                nullptr) == HS_SCAN_TERMINATED;
  }

  // Earliest end, longest keyword there: the same occurrence FindFirst gives
  // for plain keywords. Returns its length in UTF-16 units, 0 when none.
  std::uint32_t FirstLength(std::string_view text) const {
    struct Ctx {
      const Hyperscan* self;
      // Above any offset, so the first match passes the comparison below and sets the real end.
      unsigned long long end = ~0ull;
      std::uint32_t len = 0;
    } ctx{this};
    Scan(text, [](unsigned id, unsigned long long, unsigned long long to, unsigned, void* p) -> int {
      auto* c = static_cast<Ctx*>(p);
      // Relies on matches arriving in order of their end offset. With words of 2 and 3 units both
      // ending at offset 9, len becomes 3. A later match ending at 12 then stops the scan, because
      // nothing after it can be the first occurrence.
      if (to > c->end) return 1;
      c->end = to;
      c->len = std::max(c->len, c->self->m_chars[id]);
      return 0;
    }, &ctx);
    return ctx.len;
  }

  // The text with every character of every occurrence set to '*'.
  std::string Replace(std::string_view text) const {
    // The mask has one entry per byte of the text. Overlapping occurrences simply set the same
    // entries again, so their order does not matter and no character is starred twice.
    struct Ctx {
      const Hyperscan* self;
      std::vector<std::uint8_t> mask;
    } ctx{this, std::vector<std::uint8_t>(text.size(), 0)};
    Scan(text, [](unsigned id, unsigned long long, unsigned long long to, unsigned, void* p) -> int {
      auto* c = static_cast<Ctx*>(p);
      // `to` is the offset just past the match. A six-byte word with `to` = 10 marks bytes 4 to 9.
      std::memset(c->mask.data() + (to - c->self->m_bytes[id]), 1, c->self->m_bytes[id]);
      return 0;
    }, &ctx);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = 1;
      auto b = static_cast<unsigned char>(text[i]);
      // The lead byte gives the length of the character: 0x41 is 1 byte, 0xE4 is 3. The text has
      // to be well-formed UTF-8, otherwise i would leave the character boundaries and the append
      // could run past the end.
      len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // One '*' per character, not per byte: a marked word of two three-byte characters becomes
      // "**". Looking at the first byte is enough, since words are made of whole characters.
      if (ctx.mask[i]) out += '*';
      else out.append(text.data() + i, len);
      i += len;
    }
    return out;
  }

 private:
  // The one place that calls hs_scan. A scan stopped by its callback is a normal result here, and
  // ContainsAny depends on seeing it. Any other status but success throws. The length goes over as
  // an unsigned, which limits a single text to below 4 GiB.
  hs_error_t Scan(std::string_view text, match_event_handler fn, void* ctx) const {
    hs_error_t rc = hs_scan(m_db, text.data(), static_cast<unsigned>(text.size()), 0, m_scratch, fn, ctx);
    if (rc != HS_SUCCESS && rc != HS_SCAN_TERMINATED) throw std::runtime_error("hs_scan failed");
    return rc;
  }

  hs_database_t* m_db = nullptr;
  hs_scratch_t* m_scratch = nullptr;
  // Indexed by match id, filled in the order of the words.
  std::vector<std::uint32_t> m_chars, m_bytes;
};

// Used to compare two Replace results across encodings. Asterisks that the text itself contains
// are counted as well, on both sides alike.
std::uint64_t CountStars(std::u16string_view s) { return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), u'*')); }
std::uint64_t CountStars(std::string_view s) { return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '*')); }

// ------------------------------------------------------------ child modes

int MemChild(const std::string& what, const fs::path& dir, std::size_t count = static_cast<std::size_t>(-1)) {
  // Runs one build or load in a process of its own, because VmHWM is the peak of the whole process
  // lifetime and earlier work would hide it. The result is a single JSON object on stdout. The
  // parent parses all of the output, so nothing else may be printed there. The default count is
  // the largest size_t and stands for the whole list.
  nlohmann::json out;
  if (what == "build") {
    std::vector<std::u16string> patterns;
    for (const auto& p : SplitLines(ReadFile(dir / "patterns.txt"))) patterns.push_back(Utf8ToUtf16(p));
    if (count < patterns.size()) patterns.resize(count);
    // Taken once the patterns are in memory, so that the resident size they already have is
    // subtracted from the figure below.
    long before = VmKib("VmRSS");
    auto t0 = Clock::now();
    StringMatchEx m;
    m.SetKeywords(patterns);
    out["seconds"] = std::chrono::duration<double>(Clock::now() - t0).count();
    out["peak_kib"] = VmKib("VmHWM") - before;
    // Only a call with an explicit N saves the automaton. The file name carries the number of
    // patterns really used: N = 200000 on a list of 120000 writes automaton-120000.kwa. RunFull
    // finds the full-size file by that name.
    if (count != static_cast<std::size_t>(-1)) {
      // The growth curve also wants the file size.
      const fs::path file = dir / ("automaton-" + std::to_string(patterns.size()) + ".kwa");
      m.Save(file);
      out["file_bytes"] = fs::file_size(file);
      out["words"] = patterns.size();
    }
  } else if (what == "load") {
    long before = VmKib("VmRSS");
    auto t0 = Clock::now();
    StringMatchEx m;
    m.Load(dir / "automaton.kwa");
    out["seconds"] = std::chrono::duration<double>(Clock::now() - t0).count();
    out["peak_kib"] = VmKib("VmHWM") - before;
    // Read while m is still alive, so it shows what a loaded matcher keeps, whereas peak_kib also
    // includes what was needed only during the load.
    out["resident_kib"] = VmKib("VmRSS") - before;
  } else if (what == "hyperscan") {
    auto words = SplitLines(ReadFile(dir / "words.txt"));
    if (count < words.size()) words.resize(count);
    long before = VmKib("VmRSS");
    auto t0 = Clock::now();
    // The constructor also allocates the scratch, so time and memory cover both the compile and
    // the scratch.
    Hyperscan hs(words);
    out["seconds"] = std::chrono::duration<double>(Clock::now() - t0).count();
    out["peak_kib"] = VmKib("VmHWM") - before;
  } else {
    throw std::runtime_error("unknown mem mode " + what);
  }
  std::cout << out.dump() << '\n';
  return 0;
}

// -------------------------------------------------------------- main run

struct Row {
  // op and text together are the key of a row: RunAll looks up the Python results under "op/text"
  // and picks the rows for its targets by the same names.
  std::string op, text;
  double chars = 0;
  double shell = 0, py = 0, hs = 0;  // seconds
  std::uint64_t shellCount = 0, pyCount = 0, hsCount = 0;
  bool haveHs = true;
  // With haveHs off, Hyperscan's count is left out of the comparison.
  bool Agree() const { return shellCount == pyCount && (!haveHs || shellCount == hsCount); }
};

// 5,000,000 characters in 0.02 s print as 250.0. Both results are nine columns wide, so a time of
// 0 keeps the table aligned.
std::string Rate(double chars, double seconds) { return seconds > 0 ? fmt::format("{:9.1f}", chars / seconds / 1e6) : "        -"; }

// The order of the phases matters: automaton.kwa has to be saved before lib loads it and before
// the "mem load" children read it. The rows must be complete before the Python results are merged
// into them by name.
int RunAll(const fs::path& dir, int reps, int pyReps, const std::string& python) {
  // Each phase line shows when it starts, also through a pipe or tee.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fmt::print("reading data from {}\n", dir.string());
  Data d = ReadData(dir);
  fmt::print("{} words; text {} chars ({:.1f} MB UTF-8); clean text {} chars\n\n", d.words.size(), d.text.size(),
             static_cast<double>(d.text8.size()) / 1e6, d.clean.size());
  const fs::path automaton = dir / "automaton.kwa";

  // Build and load, in this process (best of several), then peak memory of
  // each in a fresh child so nothing else is on the heap.
  fmt::print("timing SetKeywords and Load (about 10 s)...\n");
  // m leaves scope inside the lambda, so its destruction is timed along with the build. The
  // returned 0 only satisfies Best, which expects a count.
  auto buildT = Best(3, [&] {
    StringMatchEx m;
    m.SetKeywords(d.patterns);
    return 0;
  });
  {
    // An untimed build whose only purpose is the file. Its scope ends here, so this matcher is
    // gone before the scans start.
    StringMatchEx m;
    m.SetKeywords(d.patterns);
    m.Save(automaton);
  }
  // Each timed run loads into this same object. The result of the last load is the matcher used
  // for all scans below.
  StringMatchEx lib;
  // Loading is short, so it gets more runs to see past a busy machine.
  auto loadT = Best(std::max(reps * 4, 20), [&] {
    lib.Load(automaton);
    return 0;
  });
  // Kept outside the lambda so that the last compiled database survives the timing. Each run first
  // deletes the one before it, and a unique_ptr takes over the final one.
  Hyperscan* hsPtr = nullptr;
  auto hsT = Best(3, [&] {
    delete hsPtr;
    hsPtr = new Hyperscan(d.words);
    return 0;
  });
  std::unique_ptr<Hyperscan> hs(hsPtr);

  fmt::print("memory and build children (a few seconds)...\n");
  // Each child three times, alternating ours and the peer's so that both see
  // the same machine; the fastest run of each (peak memory from the same).
  const std::string peer = (fs::path(SHELL_BENCH_SOURCE_DIR) / "peer_ahocorasick.py").string();
  auto fastest = [](nlohmann::json& best, const nlohmann::json& run, const char* field) {
    // The null test comes first because at() throws on a null value. The whole record is replaced:
    // with runs of 0.9, 0.7 and 0.8 s, the table shows the time and the memory of the second.
    if (best.is_null() || run.at(field).get<double>() < best.at(field).get<double>()) best = run;
  };
  nlohmann::json memBuild, memLoad, memPy;
  for (int r = 0; r < 3; ++r) {
    fastest(memBuild, nlohmann::json::parse(RunChild({SelfExe(), "mem", "build", dir.string()})), "seconds");
    fastest(memPy, nlohmann::json::parse(RunChild({python, peer, "mem", dir.string()})), "build_seconds");
    fastest(memLoad, nlohmann::json::parse(RunChild({SelfExe(), "mem", "load", dir.string()})), "seconds");
  }
  // One run is enough here, as only its peak memory is printed. Hyperscan's compile time comes
  // from hsT.
  auto memHs = nlohmann::json::parse(RunChild({SelfExe(), "mem", "hyperscan", dir.string()}));

  fmt::print("scanning with the shell's engine and Hyperscan ({} reps, about 20 s at 5)...\n", reps);
  // Both lists are views into d, which stays alive and unchanged until the end of the function.
  auto lines16 = SplitViews(d.text);
  auto lines8 = SplitViews(d.text8);
  double lineChars = 0;
  // The newlines are not scanned in the per-line rows, so they are left out of the character total
  // that the rates divide by.
  for (auto l : lines16) lineChars += static_cast<double>(l.size());

  std::vector<Row> rows;
  // Measures at once, the shell's function first and then Hyperscan's, and stores the row. chars
  // is in UTF-16 units for both, although Hyperscan reads bytes, so that their rates share one
  // unit.
  auto add = [&](std::string op, std::string textName, double chars, auto shellFn, auto hsFn) {
    Row r{std::move(op), std::move(textName), chars};
    std::tie(r.shell, r.shellCount) = Best(reps, shellFn);
    std::tie(r.hs, r.hsCount) = Best(reps, hsFn);
    rows.push_back(r);
  };
  const double textChars = static_cast<double>(d.text.size()), cleanChars = static_cast<double>(d.clean.size());
  add("find_all", "text", textChars, [&] { return static_cast<std::uint64_t>(lib.FindAll(d.text).size()); },
      [&] { return hs->FindAll(d.text8); });
  add("replace", "text", textChars, [&] { return CountStars(lib.Replace(d.text)); },
      [&] { return CountStars(hs->Replace(d.text8)); });
  // The count is 0 or 1. Hyperscan stops at the first hit, so the rate, which divides by the full
  // length, holds only while the text contains no word.
  add("contains", "clean", cleanChars, [&] { return static_cast<std::uint64_t>(lib.ContainsAny(d.clean)); },
      [&] { return static_cast<std::uint64_t>(hs->ContainsAny(d.clean8)); });
  add("find_first", "clean", cleanChars, [&] { return static_cast<std::uint64_t>(lib.FindFirst(d.clean).has_value()); },
      [&] { return static_cast<std::uint64_t>(hs->FirstLength(d.clean8) > 0); });
  add("find_all", "clean", cleanChars, [&] { return static_cast<std::uint64_t>(lib.FindAll(d.clean).size()); },
      [&] { return hs->FindAll(d.clean8); });
  // One call per line, so the cost of starting a scan weighs in here, unlike in the rows that pass
  // the whole text in one call.
  add("contains", "lines", lineChars,
      [&] {
        std::uint64_t n = 0;
        for (auto l : lines16) n += lib.ContainsAny(l);
        return n;
      },
      [&] {
        std::uint64_t n = 0;
        for (auto l : lines8) n += hs->ContainsAny(l);
        return n;
      });
  // FindFirst per line: the count is the number of lines with a hit; the
  // summed lengths of the hits are compared separately below.
  std::uint64_t libFirstLen = 0, hsFirstLen = 0;
  add("find_first", "lines", lineChars,
      [&] {
        std::uint64_t n = 0, len = 0;
        for (auto l : lines16) {
          if (auto f = lib.FindFirst(l)) {
            ++n;
            len += f->size();
          }
        }
        // Assigned, not added, because Best repeats the lambda: five passes with hits of 40 units
        // in total must leave 40 here, not 200.
        libFirstLen = len;
        return n;
      },
      [&] {
        std::uint64_t n = 0, len = 0;
        for (auto l : lines8) {
          if (std::uint32_t f = hs->FirstLength(l)) {
            ++n;
            len += f;
          }
        }
        hsFirstLen = len;
        return n;
      });

  // The loaded matcher must answer exactly as a freshly built one.
  {
    StringMatchEx built;
    built.SetKeywords(d.patterns);
    // Compares the complete lists of occurrences, which is stricter than the counts used in the
    // table. A difference ends the run with an error.
    if (built.FindAll(d.text) != lib.FindAll(d.text)) throw std::runtime_error("loaded and built matchers disagree");
  }

  fmt::print("scanning with pyahocorasick under {} ({} reps, about 3 min each)...\n\n", python, pyReps);
  // The peer measures every operation in one process and returns one object, keyed like
  // "find_first/lines".
  auto py = nlohmann::json::parse(RunChild({python, peer, "scan", dir.string(), std::to_string(pyReps)}));
  for (auto& r : rows) {
    // at() throws on a missing key, so a row added above without its counterpart in the Python
    // script ends the run instead of leaving a zero.
    const auto& e = py.at(r.op + "/" + r.text);
    r.py = e.at("seconds").get<double>();
    r.pyCount = e.at("count").get<std::uint64_t>();
  }
  const std::uint64_t pyFirstLen = py.at("find_first/lines").at("length").get<std::uint64_t>();

  // ------------------------------------------------------------- report
  bool allAgree = true;
  fmt::print("Scan throughput, million UTF-16 characters per second (best of runs), single thread\n");
  fmt::print("{:<11} {:<6} {:>7} | {:>9} {:>9} {:>9} | {:>8} {:>8} | {:>10} {}\n", "operation", "text", "Mchars",
             "shell", "pyaho", "hyperscan", "vs pyaho", "vs hs", "count", "agree");
  for (const auto& r : rows) {
    bool agree = r.Agree();
    // Two engines can agree on how many lines have a hit and still have picked keywords of
    // different length. The summed lengths expose that, so all three have to match as well.
    if (r.op == "find_first" && r.text == "lines") agree = agree && libFirstLen == pyFirstLen && libFirstLen == hsFirstLen;
    allAgree = allAgree && agree;
    auto ratio = [&](double peerSeconds) {
      // Peer's time over the shell's, so above 1 means that the shell is faster: 0.9 s against 0.1
      // s prints 9.00x. Rows whose counts differ get a dash, since the engines did not do the same
      // work.
      return agree && r.shell > 0 ? fmt::format("{:7.2f}x", peerSeconds / r.shell) : std::string("       -");
    };
    fmt::print("{:<11} {:<6} {:>7.2f} | {} {} {} | {} {} | {:>10} {}\n", r.op, r.text, r.chars / 1e6,
               Rate(r.chars, r.shell), Rate(r.chars, r.py), Rate(r.chars, r.hs), ratio(r.py), ratio(r.hs),
               r.shellCount,
               agree ? "yes" : fmt::format("NO (py {}, hs {})", r.pyCount, r.hsCount));
  }

  auto mib = [](const nlohmann::json& j) { return j.at("peak_kib").get<double>() / 1024.0; };
  fmt::print("\nBuild and load (time: best in this process; peak memory: a fresh child, VmHWM over the RSS before)\n");
  fmt::print("{:<34} {:>10} {:>12}\n", "", "time ms", "peak MiB");
  fmt::print("{:<34} {:>10.1f} {:>12.1f}\n", "shell: SetKeywords from patterns", buildT.first * 1e3, mib(memBuild));
  fmt::print("{:<34} {:>10.1f} {:>12.1f}   resident after: {:.1f} MiB\n", "shell: Load from file", loadT.first * 1e3,
             mib(memLoad), memLoad.at("resident_kib").get<double>() / 1024.0);
  fmt::print("{:<34} {:>10.1f} {:>12}\n", "shell: SetKeywords, fresh child", memBuild.at("seconds").get<double>() * 1e3, "");
  fmt::print("{:<34} {:>10.1f} {:>12.1f}\n", "pyahocorasick: add_word + make", memPy.at("build_seconds").get<double>() * 1e3,
             mib(memPy));
  fmt::print("{:<34} {:>10.1f} {:>12.1f}\n", "hyperscan: compile + scratch", hsT.first * 1e3, mib(memHs));
  fmt::print("automaton file {:.1f} KiB; hyperscan database {:.1f} KiB\n",
             static_cast<double>(fs::file_size(automaton)) / 1024.0, static_cast<double>(hs->DatabaseBytes()) / 1024.0);

  const double fileBytes = static_cast<double>(fs::file_size(automaton));
  // The pair has to be one of those added above, as the search result is dereferenced without a
  // check.
  auto find = [&](const char* op, const char* text) -> const Row& {
    return *std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.op == op && r.text == text; });
  };
  // A target is met when value reaches need, so each figure is arranged so that larger is better.
  // This is why the limit on Load's peak is turned round: a 30 MiB file with a 33 MiB peak gives
  // 0.91, which passes the required 1/1.2 = 0.83.
  struct Target {
    std::string name;
    double value, need;
    bool valid;
  };
  const Row& fa = find("find_all", "text");
  const Row& rp = find("replace", "text");
  const Row& ca = find("contains", "clean");
  // The two build-speed rows use different times. The comparison with Load takes the best runs in
  // this process, while the one with pyahocorasick takes the fresh children, since the peer is
  // also measured in one.
  std::vector<Target> targets = {
      {"FindAll vs pyahocorasick", fa.py / fa.shell, 10, fa.Agree()},
      {"Replace vs pyahocorasick", rp.py / rp.shell, 10, rp.Agree()},
      {"ContainsAny (clean text) vs Hyperscan", ca.hs / ca.shell, 0.5, ca.Agree()},
      {"Load faster than build", buildT.first / loadT.first, 20, true},
      {"SetKeywords vs pyahocorasick's build", memPy.at("build_seconds").get<double>() / memBuild.at("seconds").get<double>(),
       1, true},
      {"file size / Load's peak (need >= 1/1.2)", fileBytes / (memLoad.at("peak_kib").get<double>() * 1024.0), 1 / 1.2, true},
      {"file size / resident after Load", fileBytes / (memLoad.at("resident_kib").get<double>() * 1024.0), 1, true},
  };
  fmt::print("\n{:<40} {:>10} {:>10}  {}\n", "target", "measured", "required", "met");
  int met = 0;
  for (const auto& t : targets) {
    bool ok = t.valid && t.value >= t.need;
    met += ok;
    fmt::print("{:<40} {:>9.2f}x {:>9.1f}x  {}\n", t.name, t.value, t.need,
               !t.valid ? "counts disagree" : ok ? "yes" : "NO");
  }
  fmt::print("{} of {} targets met; counts {}\n", met, targets.size(), allAgree ? "agree" : "DISAGREE");
  // Only the counts decide the status. The per-line length check of find_first is part of
  // allAgree.
  return allAgree ? 0 : 1;
}

// Runs the command-line tool on a file as stdin, output to a file; the
// whole process's wall time.
// The tool's own run, from start to exit. Started with posix_spawn, not
// fork: a fork would copy the page tables of this process (the full
// automaton and Hyperscan's database are loaded by then) and count that
// against the tool.
double TimeCli(const std::vector<std::string>& args, const fs::path& in, const fs::path& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  // Truncated on each start, so that a repeated run leaves just its own output for the caller to
  // count.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Started after the arguments and file actions are ready, so their preparation is not charged to
  // the tool.
  auto t0 = Clock::now();
  const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  waitpid(pid, &status, 0);
  // Taken right after waitpid, so the figure covers the tool's start, its loading of the
  // automaton, the scan, the writing and the exit.
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("shell-keywords failed");
  return seconds;
}

// The full dictionary: the growth curve of a build, the full build, file and
// load beside the peers, the scans with the full automaton; then the tool's
// whole-process throughput on chat lines and the normaliser's cost.
int RunFull(const fs::path& dir, const std::string& python) {
  const fs::path full = dir / "full";
  // Counted with SplitLines, as in the child, so that total equals the number in the name of the
  // file the last child saves.
  const std::size_t total = SplitLines(ReadFile(full / "patterns.txt")).size();
  fmt::print("full dictionary: {} words\n\nBuild growth (fresh child per size)\n", total);
  fmt::print("{:>8} {:>9} {:>9} {:>11} {:>12}\n", "words", "build s", "peak MiB", "file MB", "bytes/word");
  nlohmann::json last;
  for (std::size_t n : {std::size_t{1000}, std::size_t{10000}, std::size_t{50000}, std::size_t{100000},
                        std::size_t{200000}, total}) {
    // With 120,000 words the sizes are 1,000, 10,000, 50,000 and 100,000, and then 200,000 is cut
    // to 120,000. The loop stops there, so the full size is built once and `last` holds the full
    // build.
    n = std::min(n, total);
    last = nlohmann::json::parse(RunChild({SelfExe(), "mem", "build", full.string(), std::to_string(n)}));
    const double bytes = last.at("file_bytes").get<double>();
    fmt::print("{:>8} {:>9.2f} {:>9.1f} {:>11.1f} {:>12.0f}\n", n, last.at("seconds").get<double>(),
               last.at("peak_kib").get<double>() / 1024.0, bytes / 1e6, bytes / static_cast<double>(n));
    if (n == total) break;
  }
  // The "mem load" child and the scans below open the file under this name. It also lacks the
  // "automaton-" prefix, so the clean-up that follows removes the smaller sizes and leaves this
  // one.
  fs::rename(full / ("automaton-" + std::to_string(total) + ".kwa"), full / "automaton.kwa");
  for (const auto& e : fs::directory_iterator(full))
    if (e.path().filename().string().starts_with("automaton-")) fs::remove(e.path());

  fmt::print("\npeers' builds and the load (fresh children)...\n");
  auto hsMem = nlohmann::json::parse(RunChild({SelfExe(), "mem", "hyperscan", full.string()}));
  const std::string peer = (fs::path(SHELL_BENCH_SOURCE_DIR) / "peer_ahocorasick.py").string();
  auto pyMem = nlohmann::json::parse(RunChild({python, peer, "mem", full.string()}));
  // Must come after the rename, as this child loads full/automaton.kwa.
  auto loadMem = nlohmann::json::parse(RunChild({SelfExe(), "mem", "load", full.string()}));
  auto mib = [](const nlohmann::json& j, const char* f) { return j.at(f).get<double>() / 1024.0; };
  const double fileBytes = static_cast<double>(fs::file_size(full / "automaton.kwa"));
  const double buildS = last.at("seconds").get<double>(), hsS = hsMem.at("seconds").get<double>();
  fmt::print("{:<36} {:>9} {:>10}\n", "", "time s", "peak MiB");
  fmt::print("{:<36} {:>9.2f} {:>10.1f}\n", "shell: SetKeywords", buildS, mib(last, "peak_kib"));
  fmt::print("{:<36} {:>9.2f} {:>10.1f}\n", "pyahocorasick: add_word + make", pyMem.at("build_seconds").get<double>(),
             mib(pyMem, "peak_kib"));
  fmt::print("{:<36} {:>9.2f} {:>10.1f}\n", "hyperscan: compile + scratch", hsS, mib(hsMem, "peak_kib"));
  fmt::print("{:<36} {:>9.2f} {:>10.1f}   resident after: {:.1f} MiB\n", "shell: Load", loadMem.at("seconds").get<double>(),
             mib(loadMem, "peak_kib"), mib(loadMem, "resident_kib"));
  fmt::print("automaton file {:.1f} MiB\n", fileBytes / 1048576.0);

  fmt::print("\nscans with the full automaton (best of 3)...\n");
  const std::string text8 = ReadFile(dir / "text.txt");
  const std::u16string text = Utf8ToUtf16(text8, Utf::Strict);
  StringMatchEx lib;
  lib.Load(full / "automaton.kwa");
  // The temporary word list is gone after this line. Hyperscan's constructor has copied the
  // lengths it needs by then.
  Hyperscan hs(SplitLines(ReadFile(full / "words.txt")));
  const double chars = static_cast<double>(text.size());
  auto faShell = Best(3, [&] {
    std::uint64_t n = 0;
    // The callback form only counts, like Hyperscan's FindAll. Neither side spends time on
    // collecting a list of the matches.
    lib.FindAll(text, [&](std::size_t, std::size_t) { ++n; });
    return n;
  });
  auto faHs = Best(3, [&] { return hs.FindAll(text8); });
  auto rpShell = Best(3, [&] { return CountStars(lib.Replace(text)); });
  auto rpHs = Best(3, [&] { return CountStars(hs.Replace(text8)); });
  fmt::print("{:<22} {:>10} {:>10} {:>8} {:>12} {}\n", "", "shell M/s", "hs M/s", "vs hs", "count", "agree");
  for (const auto& [name, a, b] : {std::tuple{"find_all (streamed)", faShell, faHs}, std::tuple{"replace", rpShell, rpHs}})
    fmt::print("{:<22} {} {} {:>7.2f}x {:>12} {}\n", name, Rate(chars, a.first), Rate(chars, b.first),
               b.first / a.first, a.second, a.second == b.second ? "yes" : fmt::format("NO (hs {})", b.second));

  // The tool over clean chat lines, the whole process (50,000-word automaton).
  fmt::print("\nshell-keywords contains over chat lines (whole process) vs Hyperscan's scan alone...\n");
  const fs::path small = dir / "automaton.kwa";
  // An existing file, such as the one a "run" leaves behind, is used as it is, so it has to belong
  // to the current patterns.txt. It is built here only when missing.
  if (!fs::exists(small)) {
    std::vector<std::u16string> patterns;
    for (const auto& p : SplitLines(ReadFile(dir / "patterns.txt"))) patterns.push_back(Utf8ToUtf16(p));
    StringMatchEx m;
    m.SetKeywords(patterns);
    m.Save(small);
  }
  const std::string chat8 = ReadFile(dir / "chat.txt");
  auto chatLines = SplitViews(chat8);
  // A trailing newline makes SplitViews add an empty last view, which is no chat line: "a\nb\n"
  // should count 2, not 3. Blank lines in the middle stay.
  if (!chatLines.empty() && chatLines.back().empty()) chatLines.pop_back();
  const fs::path out = dir / "chat.out";
  double cli = 1e300;
  for (int r = 0; r < 3; ++r) cli = std::min(cli, TimeCli({SHELL_KEYWORDS_EXE, "contains", "-a", small.string()}, dir / "chat.txt", out));
  std::uint64_t cliTrue = 0;
  // The tool's answer for a line with a match is the line "true". The file holds the output of the
  // last of the three runs.
  for (const auto& l : SplitLines(ReadFile(out))) cliTrue += l == "true";
  // Compiled before the timing starts, so Hyperscan's figure is the scan alone, while the tool's
  // figure includes its start and load.
  Hyperscan hsSmall(SplitLines(ReadFile(dir / "words.txt")));
  auto hsChat = Best(3, [&] {
    std::uint64_t n = 0;
    for (auto l : chatLines) n += hsSmall.ContainsAny(l);
    return n;
  });
  fs::remove(out);
  fmt::print("{} lines, {:.1f} MB: shell-keywords {:.2f} s, hyperscan {:.2f} s -> {:.2f}x of Hyperscan (target >= 0.5x); "
             "lines with a match {} / {} {}\n",
             chatLines.size(), static_cast<double>(chat8.size()) / 1e6, cli, hsChat.first, hsChat.first / cli, cliTrue,
             hsChat.second, cliTrue == hsChat.second ? "agree" : "DISAGREE");

  // The normalising front end against the plain scan (50,000 words).
  std::vector<std::u16string> patterns;
  for (const auto& p : SplitLines(ReadFile(dir / "patterns.txt"))) patterns.push_back(Utf8ToUtf16(p));
  StringMatchEx plain;
  plain.Load(small);
  NormalizedMatch normalized;
  normalized.SetKeywords(patterns);
  // Both matchers hold the same patterns, but their counts are only printed side by side. They are
  // not required to match and do not enter the exit status.
  auto plainT = Best(3, [&] { return CountStars(plain.Replace(text)); });
  auto normT = Best(3, [&] { return CountStars(normalized.Replace(text)); });
  fmt::print("\nReplace over the text, 50,000 words: plain {} M/s, normalised (every step) {} M/s -> cost {:.2f}x "
             "(target <= 2x); masked characters {} and {}\n",
             Rate(chars, plainT.first), Rate(chars, normT.first), normT.first / plainT.first, plainT.second,
             normT.second);

  const double loadS = loadMem.at("seconds").get<double>(), pyS = pyMem.at("build_seconds").get<double>();
  fmt::print("\ntargets: build {:.2f}x of Hyperscan's compile time (need <= 0.5), peak {:.0f} MiB (need <= 1536), "
             "Load resident {:.0f} MiB for a {:.0f} MiB file (need <=)\n",
             buildS / hsS, mib(last, "peak_kib"), mib(loadMem, "resident_kib"), fileBytes / 1048576.0);
  auto verdict = [](bool ok) { return ok ? "yes" : "NO"; };
  // The figures mix units: peaks arrive in KiB, mib turns them into MiB, and the factor 1048576
  // brings them to bytes for the comparison with the file size. A build of 12 s against a load of
  // 0.4 s gives 30x, which meets the 10x target.
  fmt::print("targets: Load {:.1f}x faster than SetKeywords (need >= 10) {}; SetKeywords {:.2f}x pyahocorasick's build "
             "speed (need >= 1) {}; Load's peak {:.2f}x the file (need <= 1.2) {}\n",
             buildS / loadS, verdict(buildS / loadS >= 10), pyS / buildS, verdict(pyS >= buildS),
             mib(loadMem, "peak_kib") * 1048576.0 / fileBytes, verdict(mib(loadMem, "peak_kib") * 1048576.0 <= 1.2 * fileBytes));
  // The streamed matches, the replaced characters and the chat lines all have to agree with
  // Hyperscan. The speed and memory verdicts do not affect the status.
  return faShell.second == faHs.second && rpShell.second == rpHs.second && cliTrue == hsChat.second ? 0 : 1;
}

// Returns the failure status itself, so that main can end with "return Usage()".
int Usage() {
  std::cerr << "usage: keyword-bench run DATA_DIR [--reps N] [--py-reps N] [--python PATH]\n"
               "       keyword-bench full DATA_DIR [--python PATH]\n"
               "       keyword-bench mem build|load|hyperscan DATA_DIR [N]\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The longer form is tested first. The other way round, the four-argument test would also
    // accept a call with N and ignore the number.
    if (argc >= 5 && std::string_view(argv[1]) == "mem") return MemChild(argv[2], argv[3], std::stoull(argv[4]));
    if (argc >= 4 && std::string_view(argv[1]) == "mem") return MemChild(argv[2], argv[3]);
    // The "--python PATH" option is recognised only directly after DATA_DIR.
    if (argc >= 3 && std::string_view(argv[1]) == "full")
      return RunFull(argv[2], argc >= 5 && std::string_view(argv[3]) == "--python" ? argv[4] : "/usr/bin/python3");
    if (argc < 3 || std::string_view(argv[1]) != "run") return Usage();
    int reps = 5, pyReps = 1;
    std::string python = "/usr/bin/python3";
    // Options are read as pairs of name and value starting at argv[3]. The i + 1 test keeps the
    // value inside argv, so a last name without a value is not read.
    for (int i = 3; i + 1 < argc; i += 2) {
      std::string_view a = argv[i];
      if (a == "--reps") reps = std::stoi(argv[i + 1]);
      else if (a == "--py-reps") pyReps = std::stoi(argv[i + 1]);
      else if (a == "--python") python = argv[i + 1];
      else return Usage();
    }
    // Zero or negative counts are raised to 1, because Best needs at least one run to give a real
    // time and count.
    return RunAll(argv[2], std::max(reps, 1), std::max(pyReps, 1), python);
  } catch (const std::exception& e) {
    // Goes to stderr, so a failing mem child does not mix its message into the JSON on stdout. The
    // status 1 is what makes RunChild throw in the parent.
    std::cerr << "keyword-bench: " << e.what() << '\n';
    return 1;
  }
}
