// Runs the real shell-keywords executable on real temporary files.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/utf.h"
#include "keywords/string_match_ex.h"

namespace fs = std::filesystem;

namespace {

// Each test starts the built executable as a child process in a private folder that already holds
// words.txt, then compares exit status, stdout and stderr with what is expected. Run does this
// through files: it writes stdin, redirects the child's streams into the folder, waits, and copies
// them into a Result, because the next run overwrites them. Listing shows which other files exist,
// which is how leftover temporary files are noticed. Some tests compute the expected bytes or
// matches in-process with StringMatchEx, and the interruption test forks by itself because it must
// act while the child is still running.
struct Result {
  // Stays -1 for a child that did not exit normally, for example one killed by a signal; a real
  // exit status is never negative.
  int status = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps CR and NUL bytes as they are. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any previous content. The temporary stream closes at the end of the statement, so the
// data is in the file before a child is started.
void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

class ShellKeywordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel apart.
    m_dir = fs::temp_directory_path() / ("shell-keywords-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // CRLF and empty lines on purpose: both must be ignored.
    WriteFile(Path("words.txt"), "ab\r\na.c\n\n(x|y)z\n");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path Path(const std::string& name) const { return m_dir / name; }

  // Runs the tool with `args` (words.txt and auto.kwa are expanded to paths)
  // and `input` on stdin.
  Result Run(std::vector<std::string> args, const std::string& input = "") {
    // Only these exact names are expanded. Any other file name reaches the tool unchanged, so
    // tests that use other files pass Path(...).string() themselves.
    for (auto& a : args) {
      if (a == "words.txt" || a == "auto.kwa" || a == "bad.txt" || a == "bad.kwa") a = Path(a).string();
    }
    // Written even when empty, so that a run without input meets end of file at once and never
    // waits on the terminal.
    WriteFile(Path("stdin"), input);
    std::vector<char*> argv{const_cast<char*>(SHELL_KEYWORDS_EXE)};
    // The pointers refer into the strings of args, the by-value copy, so args must not change
    // between here and execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(Path("stdin").c_str(), O_RDONLY);
      // O_TRUNC drops the output of an earlier run in the same test, which a shorter output would
      // otherwise leave at the end of the file.
      int out = open(Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(SHELL_KEYWORDS_EXE, argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
      // from the test process, and 127 differs from the 0 and 2 that the tests expect.
      _exit(127);
    }
    int status = 0;
    // The output files are complete only once the child has ended, so this wait must come before
    // they are read.
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(Path("stdout"));
    r.err = ReadFile(Path("stderr"));
    return r;
  }

  // Files in the test folder other than the ones a run itself creates.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) {
      std::string n = e.path().filename().string();
      // Leaving these three out lets tests compare the whole listing, so an unexpected file of any
      // name makes them fail.
      if (n != "stdin" && n != "stdout" && n != "stderr") names.push_back(n);
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
};

// args holds no pattern source; the test inserts it. With the words ab, a.c and (x|y)z, the text
// "abc" gives "ab" and, through a.c, "abc", which find-all prints on one line with a tab between
// them.
struct Case {
  std::vector<std::string> args;
  std::string input;
  std::string out;
};

// The same table runs with the patterns given as -k and as a built -a file.
const std::vector<Case> kCases = {
    {{"find", "xabc", "acc", "zzz", "yz"}, "", "ab\nacc\n\nyz\n"},
    {{"find-all", "abc", "xz yz"}, "", "ab\tabc\nxz\tyz\n"},
    {{"contains", "zzz", "aqc", "xz"}, "", "false\nfalse\ntrue\n"},
    {{"mask", "xabcx"}, "", "x***x\n"},
    {{"mask", "-c", "口", "xabcx"}, "", "x口口口x\n"},
    {{"mask-reverse", "中ab国x"}, "", "*ab*x\n"},
    {{"mask-reverse", "-c", "#", "中ab国x"}, "", "#ab#x\n"},
    // stdin: one output per line, CR dropped, an empty line still answered.
    {{"find"}, "xabc\r\n\nzzz\n", "ab\n\n\n"},
    {{"mask"}, "abab\nqq", "****\nqq\n"},
    {{"find", "--json", "zzz", "xabc"}, "", "null\n\"ab\"\n"},
    {{"find-all", "--json", "abc", "q"}, "", "[\"ab\",\"abc\"]\n[]\n"},
    {{"contains", "--json", "ab"}, "", "true\n"},
    {{"mask", "--json", "a\"b"}, "", "\"a\\\"b\"\n"},
    {{"find", "--", "-ab"}, "", "ab\n"},
};

TEST_F(ShellKeywordsTest, SearchesWithPatternsAndWithBuiltFile) {
  Result b = Run({"build", "words.txt", "-o", "auto.kwa"});
  ASSERT_EQ(b.status, 0) << b.err;
  for (const std::string source : {"-k", "-a"}) {
    for (const auto& c : kCases) {
      std::vector<std::string> args = c.args;
      // Position 1 is just after the command name. It must come before any --, or the option would
      // be read as text: the last case becomes find -k words.txt -- -ab.
      args.insert(args.begin() + 1, {source, source == "-k" ? "words.txt" : "auto.kwa"});
      Result r = Run(args, c.input);
      std::string shown;
      for (const auto& a : c.args) shown += a + " ";
      EXPECT_EQ(r.status, 0) << source << " " << shown << r.err;
      EXPECT_EQ(r.out, c.out) << source << " " << shown;
      // A successful search must also be silent on stderr, so a stray warning fails the case.
      EXPECT_EQ(r.err, "") << source << " " << shown;
    }
  }
}

TEST_F(ShellKeywordsTest, BuildWritesTheLibrarysFileAndReadsStdin) {
  Result r = Run({"build", "-", "-o", "auto.kwa"}, "ab\r\na.c\n\n(x|y)z\n");
  ASSERT_EQ(r.status, 0) << r.err;
  StringMatchEx m;
  // These are the three words left once CRs and the empty line are dropped. Comparing the saved
  // bytes ties the tool's file to the library's own output.
  m.SetKeywords({u"ab", u"a.c", u"(x|y)z"});
  std::ostringstream expected;
  m.Save(expected);
  EXPECT_EQ(ReadFile(Path("auto.kwa")), expected.str());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"auto.kwa", "words.txt"}));

  // The patterns take up stdin here, so the text has to be an argument. The two matches overlap in
  // "xabc" and both are reported.
  Result f = Run({"find-all", "-k", "-", "xabc"}, "ab\nbc\n");
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, "ab\tbc\n");
}

TEST_F(ShellKeywordsTest, Expand) {
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"expand", "a(b|c)d?"}, "ab\nabd\nac\nacd\n"},
      {{"expand", "[xy]?z", "a|b"}, "z\nxz\nyz\na|b\n"},
      {{"expand", "x[]y"}, ""},
      {{"expand", "a.b"}, "a\\0b\n"},  // the wildcard shown visibly in text mode
      {{"expand", "--json", ".?ab"}, "\"ab\"\n\"\\u0000ab\"\n"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

// expand, build and the searches take a pattern through the same expansion:
// what one refuses, all refuse, with the engine's same message after where
// it was ("pattern argument 1: ", "bad.txt:1: ").
TEST_F(ShellKeywordsTest, ExpandRefusesWhatBuildAndFindRefuse) {
  // The first six can expand to an empty keyword or to wildcards alone: a? gives "" and "a". The
  // last three end inside an unfinished group, class or escape.
  const std::string patterns[] = {"a?", "..", ".", ".?", "(|.)", "[.]?", "(a", "[a", "a\\"};
  for (const std::string& pattern : patterns) {
    WriteFile(Path("bad.txt"), pattern + "\n");
    const Result expand = Run({"expand", pattern});
    const Result build = Run({"build", "bad.txt", "-o", "auto.kwa"});
    const Result find = Run({"find", "-k", "bad.txt", "x"});
    EXPECT_EQ(expand.status, 2) << pattern;
    EXPECT_EQ(build.status, 2) << pattern;
    EXPECT_EQ(find.status, 2) << pattern;
    EXPECT_EQ(expand.out, "") << pattern;
    // Cuts off everything up to and including the place, so that only the engine's wording is
    // compared. If the place is missing, the full stderr is returned with a note, which makes the
    // failure readable.
    auto message = [](const std::string& err, const std::string& where) {
      const std::size_t at = err.find(where);
      return at == std::string::npos ? "(no \"" + where + "\" in) " + err : err.substr(at + where.size());
    };
    EXPECT_EQ(message(expand.err, "pattern argument 1: "), message(build.err, "bad.txt:1: ")) << pattern;
    EXPECT_EQ(message(find.err, "bad.txt:1: "), message(build.err, "bad.txt:1: ")) << pattern;
  }
  EXPECT_FALSE(fs::exists(Path("auto.kwa")));
}

TEST_F(ShellKeywordsTest, ErrorsExitTwoWithAMessageAndNoOutput) {
  WriteFile(Path("bad.kwa"), ReadFile(Path("words.txt")));  // not an automaton
  // Arguments, lines and characters are counted from 1 and bytes from 0: "x(ab" as the second
  // pattern is argument 2, character 2, while a lone \xff is at byte 0. The emoji is one code
  // point but two UTF-16 units, and -c refuses it. Four groups of two choices give 16 keywords,
  // one over the limit of 15.
  struct {
    std::vector<std::string> args;
    std::string input;
    std::string message;  // must appear in stderr
  } cases[] = {
      {{"expand", "ok", "(ab"}, "", "【(ab】出错了，最后一位不为)"},
      {{"expand", "[ab"}, "", "【[ab】出错了，最后一位不为]"},
      {{"expand", "ab\\"}, "", "【ab\\】出错了，最后一位为\\"},
      {{"find", "-k", "bad.txt", "x"}, "", "bad.txt"},
      {{"find", "-a", "bad.kwa", "x"}, "", "bad automaton file"},
      {{"find", "-a", "missing.kwa", "x"}, "", "missing.kwa"},
      {{"find", "x"}, "", "exactly one of -k WORDS and -a FILE"},
      {{"find", "-k", "words.txt", "-a", "bad.kwa", "x"}, "", "exactly one of -k WORDS and -a FILE"},
      {{"mask", "-k", "words.txt", "-c", "ab", "x"}, "", "-c wants exactly one character"},
      {{"mask", "-k", "words.txt", "-c", "😀", "x"}, "", "-c wants exactly one character"},
      {{"find", "-k", "words.txt", "ok", "\xff"}, "", "text argument 2: invalid UTF-8 at byte 0"},
      {{"find", "--strict", "-k", "words.txt"}, "ab\n\xc3\n", "stdin:2: invalid UTF-8"},
      {{"expand", "ok", "x(ab"}, "", "pattern argument 2: 【x(ab】出错了，最后一位不为): unclosed group: the \"(\" at character 2"},
      {{"expand", "中[ab"}, "", "unclosed class: the \"[\" at character 2"},
      {{"expand", "ab\\"}, "", "ends in a lone \"\\\" at character 3"},
      {{"expand", "(a|b)(a|b)(a|b)(a|b)", "--max-expansions", "15"}, "", "expands to 16 keywords, more than the limit of 15"},
      {{"find", "-a", "words.txt", "x"}, "", "a word list is read with -k"},
      {{"build", "-k", "words.txt"}, "", "build takes WORDS as an argument"},
      {{"find", "-k", "words.txt", "--normalize=case,colour", "x"}, "", "unknown step 'colour'"},
      {{"find", "-k", "words.txt", "-z"}, "", "unknown option -z"},
      {{"search"}, "", "unknown command 'search'"},
      {{}, "", "missing command"},
      {{"build", "words.txt"}, "", "build needs -o FILE"},
      {{"find", "-k"}, "", "option -k needs a value"},
      {{"find", "-k", "-"}, "ab\n", "-k - reads stdin, so give the texts as arguments"},
  };
  for (const auto& c : cases) {
    // The row without arguments has no args[0] to show.
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
    Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
    // Errors that are found before any output print nothing on stdout.
    if (c.args.size() > 1 && c.input.empty()) {
      // Rows with stdin are left out because answers may already have been printed: the --strict
      // row reads a good "ab" before its bad line.
      EXPECT_EQ(r.out, "") << shown;
    }
  }
}

TEST_F(ShellKeywordsTest, FailedBuildLeavesTheTargetAsItWas) {
  // A recognisable content, so that truncation or a partial write by a refused build would show.
  WriteFile(Path("auto.kwa"), "previous");
  struct {
    std::string words;
    std::string where, what;  // both must appear in stderr
  } cases[] = {
      {"ab\n(cd\n", "bad.txt:2: ", "【(cd】出错了，最后一位不为)"},
      {"ab\n\nx[y\n", "bad.txt:3: ", "【x[y】出错了，最后一位不为]"},
      {"ab\r\na?\n", "bad.txt:2: ", "a?"},
      {"..\n", "bad.txt:1: ", ".."},
      {"ok\n\xe4\xb8\n", "bad.txt:2: ", "invalid UTF-8 at byte 0"},
      {std::string("ok\nabc\0\n", 8), "bad.txt:2: ", "NUL byte"},  // would silently become a wildcard
      {std::string("\x02\0\0\0\x02" "ab", 7), "bad.txt:1: ", "read with -a FILE"},
      {"(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)"
       "(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)\n",
       "bad.txt:1: ", "expands to 1073741824 keywords"},
  };
  for (const auto& c : cases) {
    WriteFile(Path("bad.txt"), c.words);
    Result r = Run({"build", "bad.txt", "-o", "auto.kwa"});
    EXPECT_EQ(r.status, 2) << c.words;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("auto.kwa")), "previous");
    // The exact listing also shows that the refused build left no temporary file beside the
    // target.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"auto.kwa", "bad.txt", "words.txt"}));
  }
  // An unwritable destination fails cleanly too.
  Result r = Run({"build", "words.txt", "-o", Path("no/such/dir/auto.kwa").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no/such/dir/auto.kwa"), std::string::npos) << r.err;

  // And a good build replaces the old file whole.
  r = Run({"build", "words.txt", "-o", "auto.kwa"});
  ASSERT_EQ(r.status, 0) << r.err;
  StringMatchEx loaded;
  loaded.Load(Path("auto.kwa"));
  // The file keeps the patterns as written: (x|y)z comes back as one entry, not as xz and yz.
  EXPECT_EQ(loaded.MatchKeywords(), (std::vector<std::u16string>{u"ab", u"a.c", u"(x|y)z"}));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"auto.kwa", "bad.txt", "words.txt"}));
}

TEST_F(ShellKeywordsTest, HelpAndVersionExitZero) {
  Result h = Run({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("usage: shell-keywords build"), std::string::npos);
  EXPECT_NE(h.out.find("--normalize"), std::string::npos);
  Result h2 = Run({"find", "--help"});
  EXPECT_EQ(h2.status, 0);
  Result v = Run({"--version"});
  EXPECT_EQ(v.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(v.out.rfind("shell-keywords ", 0), 0u) << v.out;
}

TEST_F(ShellKeywordsTest, AByteOrderMarkIsDroppedFromWordFilesAndTheFirstStdinLine) {
  // The literal is split because a and b are hexadecimal digits and would otherwise be read as
  // part of the \xBF escape.
  WriteFile(Path("bom.txt"), "\xEF\xBB\xBF" "ab\nq\n");
  Result r = Run({"find", "-k", Path("bom.txt").string()}, "\xEF\xBB\xBF" "ab\n\xEF\xBB\xBF" "q\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the first line's mark is a byte-order mark; later ones are text.
  EXPECT_EQ(r.out, "ab\nq\n");
  // mask copies unmatched characters to its output, so a mark that was not dropped would appear
  // before the stars.
  Result m = Run({"mask", "-k", Path("bom.txt").string()}, "\xEF\xBB\xBF" "ab\n");
  EXPECT_EQ(m.out, "**\n");
}

TEST_F(ShellKeywordsTest, AnInvalidLineIsAnsweredWithReplacementsAndTheStreamGoesOn) {
  // \xff can never occur in UTF-8, and \xc3 starts a two-byte sequence that the newline cuts
  // short. Each becomes one U+FFFD, and the ab between them is still matched.
  Result r = Run({"mask", "-k", "words.txt"}, "ab\n\xff" "ab\xc3\nabc\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "**\n\xEF\xBF\xBD**\xEF\xBF\xBD\n***\n");
  // Two bad bytes on one line give a single warning, with the offset of the first.
  EXPECT_EQ(r.err, "shell-keywords: warning: stdin:2: invalid UTF-8 at byte 0; the bad bytes are read as U+FFFD\n");
}

// Lines are decoded a block at a time and split afterwards; a block with a
// bad line falls back to line by line. Either way each line gets its own
// answer, its own line number and offset, and the same trimming.
TEST_F(ShellKeywordsTest, StdinLinesSplitTheSameWhateverTheBlocks) {
  const std::string longLine = std::string(3 << 20, 'q') + "ab";  // longer than one read
  // The offset in a warning is counted after the byte-order mark is removed: \xff after the mark
  // and "ab" is at byte 2, not 5. In "\xc3(" only the lead byte is replaced, and the bracket
  // survives as text.
  struct BlockCase {
    const char* name;
    std::string input, out, err;
  };
  const BlockCase cases[] = {
      {"last line without a newline", "ab\nq\nxab", "**\nq\nx**\n", ""},
      {"empty and CRLF lines", "\n\r\nab\r\n\n", "\n\n**\n\n", ""},
      {"a bad line among good ones", "q\nab\n\xc3(\nab\n", "q\n**\n\xEF\xBF\xBD(\n**\n",
       "shell-keywords: warning: stdin:3: invalid UTF-8 at byte 0; the bad bytes are read as U+FFFD\n"},
      {"a bad first line after a byte-order mark", "\xEF\xBB\xBF" "ab\xff\r\nab\n", "**\xEF\xBF\xBD\n**\n",
       "shell-keywords: warning: stdin:1: invalid UTF-8 at byte 2; the bad bytes are read as U+FFFD\n"},
      {"a line across many reads", longLine + "\nab\n", std::string(3 << 20, 'q') + "**\n**\n", ""},
  };
  for (const BlockCase& c : cases) {
    Result r = Run({"mask", "-k", "words.txt"}, c.input);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    // EXPECT_TRUE on the comparison keeps a failure from printing strings of 3 MiB.
    EXPECT_TRUE(r.out == c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// A leading wildcard counts one code unit, so .x over 😀x covers only the
// low half of the pair; the mask and the printed occurrence still cover the
// whole character.
TEST_F(ShellKeywordsTest, MasksAndOccurrencesNeverSplitASurrogatePair) {
  WriteFile(Path("pair.txt"), ".x\n");
  const std::string pair = Path("pair.txt").string();
  // The emoji takes two code units, so masking it together with x gives three stars after the y,
  // while "ax" gives two.
  Result m = Run({"mask", "-k", pair, "y😀x", "ax"});
  EXPECT_EQ(m.out, "y***\n**\n");
  for (const std::string op : {"find", "find-all"}) {
    Result f = Run({op, "-k", pair, "😀x"});
    EXPECT_EQ(f.out, "😀x\n") << op;
  }
}

TEST_F(ShellKeywordsTest, StreamedFindAllEqualsTheCollectedList) {
  std::string words, text;
  // The remainder by 37 repeats words, so the list holds duplicates. Some words are also prefixes
  // of others: k12 in the text matches both k1 and k12.
  for (int i = 0; i < 200; ++i) words += "k" + std::to_string(i % 37) + "\n";
  for (int i = 0; i < 3000; ++i) text += "k" + std::to_string(i % 50);
  WriteFile(Path("many.txt"), words);
  Result r = Run({"find-all", "-k", Path("many.txt").string()}, text + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  StringMatchEx m;
  std::vector<std::u16string> patterns;
  for (int i = 0; i < 200; ++i) patterns.push_back(Utf8ToUtf16("k" + std::to_string(i % 37)));
  m.SetKeywords(patterns);
  std::string expected;
  // The tab goes before every match but the first, which is recognised by the still empty string.
  for (const auto& s : m.FindAll(Utf8ToUtf16(text))) expected += (expected.empty() ? "" : "\t") + Utf16ToUtf8(s);
  EXPECT_EQ(r.out, expected + "\n");
}

TEST_F(ShellKeywordsTest, NormalizeAndWhitelistFlags) {
  WriteFile(Path("n.txt"), "bad\n坏蛋\n蛋\n");
  WriteFile(Path("white.txt"), "蛋糕\n");
  const std::string n = Path("n.txt").string();
  // Without --normalize only the exact 蛋 is masked. The bare flag also matches full-width and
  // traditional forms, whereas =case folds case alone and leaves full-width letters unmatched.
  // Output shows the text's own spelling, so "BAD" is printed for the word bad. Fillers are masked
  // along with the match: b~a~d gives five stars.
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"mask", "-k", n, "ＢＡＤ 壞 蛋"}, "ＢＡＤ 壞 *\n"},
      {{"mask", "-k", n, "--normalize", "ＢＡＤ 壞 蛋!"}, "*** ***!\n"},
      {{"find", "-k", n, "--normalize=case", "BAD"}, "BAD\n"},
      {{"find", "-k", n, "--normalize=case", "ｂａｄ"}, "\n"},
      {{"mask", "-k", n, "--fillers", "~", "b~a~d b.a.d"}, "***** b.a.d\n"},
      {{"mask", "-k", n, "--whitelist", Path("white.txt").string(), "蛋糕 蛋"}, "蛋糕 *\n"},
      {{"find-all", "-k", n, "--normalize", "--json", "坏.蛋"}, "[\"坏.蛋\",\"蛋\"]\n"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
  // From an automaton file, the stored patterns are normalised the same way.
  ASSERT_EQ(Run({"build", n, "-o", "auto.kwa"}).status, 0);
  // The file was built without --normalize, so the flag takes effect at search time. The five
  // stars cover three letters and the two spaces skipped between them.
  EXPECT_EQ(Run({"mask", "-a", "auto.kwa", "--normalize", "Ｂ A D"}).out, "*****\n");
}

// A long save interrupted by SIGTERM leaves neither the target nor a
// temporary file behind.
TEST_F(ShellKeywordsTest, AnInterruptedBuildRemovesItsTemporaryFile) {
  std::string words;
  std::uint32_t x = 12345;
  // The list is large so that saving takes long enough for the polling loop below to catch the
  // temporary file.
  for (int i = 0; i < 40000; ++i) {
    std::u16string w;
    for (int k = 0; k < 4; ++k) {
      // A fixed seed and unsigned arithmetic, which wraps in a defined way, give the same words on
      // every run.
      x = x * 1103515245u + 12345u;
      // The result lies between U+4E00 and U+55CF, so no word contains a surrogate or a character
      // with a meaning in patterns.
      w += static_cast<char16_t>(0x4E00 + (x >> 16) % 2000);
    }
    words += Utf16ToUtf8(w) + "\n";
  }
  WriteFile(Path("big.txt"), words);
  const std::string target = Path("big.kwa").string();
  std::vector<std::string> args{"build", Path("big.txt").string(), "-o", target};
  std::vector<char*> argv{const_cast<char*>(SHELL_KEYWORDS_EXE)};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Run cannot be used here, because it returns only after the child has ended.
  pid_t pid = fork();
  if (pid == 0) {
    execv(SHELL_KEYWORDS_EXE, argv.data());
    _exit(127);
  }
  bool sawTemp = false;
  int status = 0;
  // With WNOHANG, 0 means the child is still running. If it ends by itself the loop stops with
  // sawTemp false, and the assertion below reports that.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    for (const auto& name : Listing())
      if (name.find(".tmp-") != std::string::npos) sawTemp = true;
    if (sawTemp) {
      // The signal is sent only after the temporary file has been seen, so it arrives once there
      // is something to clean up.
      kill(pid, SIGTERM);
      // This wait collects the final status and makes sure the child is gone before the folder is
      // listed.
      waitpid(pid, &status, 0);
      break;
    }
    usleep(500);
  }
  ASSERT_TRUE(sawTemp) << "the build ended before its temporary file was seen";
  // The process must be reported as killed by SIGTERM; exiting with a status of its own would not
  // pass.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"big.txt", "words.txt"}));
}

}  // namespace
