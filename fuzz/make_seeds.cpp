// keywords_fuzz_seeds DIR: writes DIR/load/* (saved automata, whole and cut
// short) and DIR/build/* (pattern lists, one pattern per line).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf.h"
#include "keywords/string_match_ex.h"

namespace fs = std::filesystem;

namespace {

// The position of a set becomes its file name, so inserting one in the middle renames the seeds of
// all later sets. The fourth holds "ab" twice on purpose of coverage: equal patterns stay two
// separate keywords.
const std::vector<std::vector<std::u16string>> kSets = {
    {u"ab", u"a.c"},
    {u"he", u"she", u"his", u"hers"},
    {u"x.bc", u"bc"},
    {u".b", u"ab.", u"ab", u"ab"},
    {u"a(b|c)d?", u"[xy]?z", u"中(国|华)人?", u"\\{(x|y)"},
    {u"..?a.", u"a..b", u"[ab]?.c"},
};

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: keywords_fuzz_seeds DIR\n";
    return 2;
  }
  fs::path dir = argv[1];
  fs::create_directories(dir / "load");
  fs::create_directories(dir / "build");
  for (std::size_t i = 0; i < kSets.size(); ++i) {
    StringMatchEx m;
    // Has to come before Save, which throws for a matcher that holds no automaton.
    m.SetKeywords(kSets[i]);
    std::ostringstream saved;
    m.Save(saved);
    const std::string bytes = saved.str();
    Write(dir / "load" / ("set" + std::to_string(i) + ".kwa"), bytes);
    // Integer division: 100 saved bytes leave the first 33, so the data ends before the automaton
    // does.
    Write(dir / "load" / ("set" + std::to_string(i) + "-cut.kwa"), bytes.substr(0, bytes.size() / 3));
    std::string lines;
    for (const auto& p : kSets[i]) lines += Utf16ToUtf8(p) + "\n";
    Write(dir / "build" / ("set" + std::to_string(i) + ".txt"), lines);
  }
  // Four refused patterns: an unclosed group, an unclosed class, a trailing backslash, and "a?",
  // whose expansion includes the empty keyword.
  Write(dir / "build" / "errors.txt", "(ab\n[ab\nab\\\na?\n");
  return 0;
}
