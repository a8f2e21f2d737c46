// Load must either reject the bytes with AutomatonFileError (leaving the
// matcher as it was) or accept them; an accepted automaton must be safe to
// search with any text and must save back to a file that loads the same.
// The same bytes loaded from a file (read through the load's window, then
// searched through the mapping) must be judged alike: the same error at the
// same offset, or the same answers.

#include <unistd.h>  // the file's name: one per fuzzing process

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_texts.h"
#include "keywords/string_match_ex.h"

namespace {

std::string SaveToString(const StringMatchEx& m) {
  std::ostringstream out;
  m.Save(out);
  return out.str();
}

// A small automaton that a failed Load must leave in place. The matcher is
// kept across runs (loading is the expensive part) and put back after every
// successful load, so each run starts from the same state.
const std::string& Previous() {
  static const std::string bytes = [] {
    StringMatchEx m;
    m.SetKeywords({u"ab", u"a.c"});
    return SaveToString(m);
  }();
  return bytes;
}

StringMatchEx& Matcher() {
  static StringMatchEx* m = [] {
    auto* p = new StringMatchEx;
    std::istringstream in(Previous());
    p->Load(in);
    return p;
  }();
  return *m;
}

}  // namespace

// The input as a file, loaded by path; the error offset, or -1.
long LoadFromFile(const std::uint8_t* data, std::size_t size, StringMatchEx& into) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("keywords-load-fuzzer-" + std::to_string(::getpid()) + ".kwa");
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  try {
    into.Load(path);
  } catch (const AutomatonFileError& e) {
    return static_cast<long>(e.Offset);
  } catch (const std::runtime_error&) {
    std::abort();  // a readable file fails only as a malformed automaton
  }
  return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StringMatchEx& m = Matcher();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  StringMatchEx fromFile;
  const long fileOffset = LoadFromFile(data, size, fromFile);
  try {
    m.Load(in);
  } catch (const AutomatonFileError& e) {
    if (SaveToString(m) != Previous()) std::abort();  // a rejected file changed the matcher
    if (fileOffset != static_cast<long>(e.Offset)) std::abort();  // judged otherwise from a file
    return 0;
  }
  if (fileOffset != -1) std::abort();

  // Texts over the characters the file gives numbers to, so the scan walks
  // the loaded transitions, probes and result lists.
  const auto texts = FuzzTexts(m, data, size);
  for (const auto& text : texts) {
    (void)m.FindFirst(text);
    (void)m.FindAll(text);
    (void)m.ContainsAny(text);
    (void)m.Replace(text);
    (void)m.Replace_Reverse(text);
  }

  // What was accepted saves and reloads to the same bytes and answers.
  std::string saved = SaveToString(m);
  StringMatchEx again;
  std::istringstream back(saved);
  again.Load(back);
  if (SaveToString(again) != saved) std::abort();
  for (const auto& text : texts) {
    if (again.FindAll(text) != m.FindAll(text)) std::abort();
    if (fromFile.FindAll(text) != m.FindAll(text) || fromFile.Replace(text) != m.Replace(text)) std::abort();
  }
  if (SaveToString(fromFile) != saved) std::abort();

  std::istringstream prev(Previous());
  m.Load(prev);
  return 0;
}
