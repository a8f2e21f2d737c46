// OptionParser's grammar, and the three executables that use it refusing the
// command lines a user gets wrong.

#include "apps/option_parser.h"

#include <sys/wait.h>  // Required for: WEXITSTATUS of pclose
#include <unistd.h>    // Required for: getpid

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Command lines are tested at two levels. ShellLike supplies a parser with options of every kind
// used here, and the OptionParser tests either inspect what Parse returns or compare the exact
// text of the OptionError it throws. ParseNumber and ParseWhole are called directly, with their
// bounds as arguments. The last test starts real executables through a shell and checks exit
// status, message, usage text and an untouched folder. Each Parse call gets a newly built parser
// and each executable a freshly emptied folder, so no case depends on another.
OptionParser ShellLike() {
  OptionParser parser({{"--app", OptionKind::Value},
                       {"--mobile"},
                       {"--desktop"},
                       {"--normalize", OptionKind::OptionalValue},
                       {"-k", OptionKind::Value},
                       {"--event", OptionKind::Repeated},
                       {"--help", OptionKind::Flag, "-h"}});
  parser.Exclusive({"--mobile", "--desktop"});
  return parser;
}

TEST(OptionParser, ReadsValuesFlagsAndOperands) {
  // The bare "-" plays two parts: the first follows an option that is already complete and becomes
  // an operand, the second follows -k and becomes its value. The exclusive pair does not clash
  // here because --desktop comes after --.
  const ParsedOptions o = ShellLike().Parse(
      {"--app", "a b", "-", "--mobile", "--mobile", "--normalize", "x", "-k", "-", "-h", "--", "--desktop", "-k"});
  EXPECT_EQ(o.Value("--app"), "a b");
  EXPECT_TRUE(o.Has("--mobile")) << "a flag may repeat";
  EXPECT_FALSE(o.Has("--desktop")) << "after -- it is an operand";
  EXPECT_TRUE(o.Has("--normalize"));
  EXPECT_EQ(o.Value("--normalize"), std::nullopt) << "an optional value is given only after =";
  EXPECT_EQ(o.Value("-k"), "-") << "a lone - is a value (stdin)";
  EXPECT_TRUE(o.Has("--help")) << "through its alias";
  // Operands from both sides of -- share one list in command-line order, and -- itself is not in
  // it.
  EXPECT_EQ(o.Operands(), (std::vector<std::string>{"-", "x", "--desktop", "-k"}));

  const ParsedOptions eq = ShellLike().Parse({"--app=--odd=name", "--normalize=case"});
  EXPECT_EQ(eq.Value("--app"), "--odd=name") << "after the first = everything is the value";
  EXPECT_EQ(eq.Value("--normalize"), "case");
  EXPECT_EQ(ShellLike().Parse({"--app="}).Value("--app"), "") << "an empty value is the caller's to refuse";
  // Both spellings feed the same list, which keeps order and duplicates.
  EXPECT_EQ(ShellLike().Parse({"--event", "a", "--event=b", "--event", "a"}).Values("--event"), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_THROW((void)eq.Has("--undeclared"), std::logic_error);
}

TEST(OptionParser, RefusesWhatAUserGetsWrong) {
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  // Here the whole message must match. The advice differs by option: --app can be rewritten with
  // =, but -k cannot, since "-k=v" is itself refused as an unknown name, so a path starting with
  // ./ is suggested. For the same reason "--bogus=1" is reported without its value while "-k=v" is
  // reported whole.
  const Case cases[] = {
      {{"--app", "--mobile"}, "option --app needs a value, and \"--mobile\" is an option (write --app=--mobile if it is the value)"},
      {{"-k", "--x"}, "option -k needs a value, and \"--x\" is an option (write ./--x for a file of that name)"},
      {{"--app"}, "option --app needs a value"},
      {{"--mobile", "--desktop"}, "options --mobile and --desktop exclude each other"},
      {{"--desktop", "x", "--mobile"}, "options --mobile and --desktop exclude each other"},
      {{"--mobile=yes"}, "option --mobile takes no value"},
      {{"--app", "a", "--app=b"}, "option --app given twice"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=1"}, "unknown option --bogus"},
      {{"-z"}, "unknown option -z"},
      {{"-k=v"}, "unknown option -k=v"},
      {{"--event", "a", "--event", "--app"}, "option --event needs a value, and \"--app\" is an option (write --event=--app if it is the value)"},
  };
  for (const Case& c : cases) {
    // front() needs at least one argument, so an empty Args cannot be a row of this table.
    SCOPED_TRACE(c.Args.front());
    try {
      (void)ShellLike().Parse(c.Args);
      ADD_FAILURE() << "accepted";
    } catch (const OptionError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

TEST(OptionParser, NumbersAreReadWholeAndInRange) {
  // Both bounds are inclusive: 0 is the lower one, and "1e1" reads as 10, the upper one.
  EXPECT_EQ(ParseNumber("--t", "0", 0, 10), 0);
  EXPECT_EQ(ParseNumber("--t", "2.5", 0, 10), 2.5);
  EXPECT_EQ(ParseNumber("--t", "1e1", 0, 10), 10);
  EXPECT_EQ(ParseWhole("--n", "-3", -5, 5), -3);
  // An exponent is accepted, but surrounding blanks, a leading plus, hexadecimal, a unit suffix
  // and a decimal comma are not. "10.01" and "-0.5" are well formed and fail on range alone.
  for (const char* bad : {"", " 1", "1 ", "1s", "+1", "-0.5", "10.01", "inf", "nan", "0x1", "1,5"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)ParseNumber("--t", bad, 0, 10), OptionError);
  }
  // "99999999999999999999" does not fit in 64 bits, so overflow has to end in the same error as 6
  // or -6. The last entry is a non-ASCII digit.
  for (const char* bad : {"", "1.0", "1e2", "6", "-6", "99999999999999999999", "٣"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)ParseWhole("--n", bad, -5, 5), OptionError);
  }
  try {
    (void)ParseNumber("--timeout", "-1", 0, 1e9);
    ADD_FAILURE() << "accepted";
  } catch (const OptionError& e) {
    EXPECT_STREQ(e.what(), "--timeout needs a number from 0 to 1e+09, not \"-1\"");
  }
}

// The executables, each in a fresh folder that must stay empty: a refused
// command line writes nothing (no file named after an option).
TEST(Executables, RefuseBadCommandLinesWithStatusTwoAndTheUsage) {
  struct Case {
    const char* Exe;
    std::vector<std::string> Args;
    std::string Message;
  };
  // Message is only a fragment of the expected output; rows that begin with a program name also
  // check that prefix.
  const Case cases[] = {
      {SHELL_EXE, {"--app", "--no-screenshot"}, "shell: option --app needs a value, and \"--no-screenshot\" is an option"},
      {SHELL_EXE, {"--screenshot", "--no-screenshot"}, "option --screenshot needs a value, and \"--no-screenshot\" is an option"},
      {SHELL_EXE, {"--mobile", "--desktop"}, "options --mobile and --desktop exclude each other"},
      {SHELL_EXE, {"--screenshot", "a.png", "--no-screenshot"}, "options --screenshot and --no-screenshot exclude each other"},
      {SHELL_EXE, {"--bogus"}, "unknown option --bogus"},
      {SHELL_EXE, {"--timeout"}, "option --timeout needs a value"},
      {SHELL_EXE, {"--retries", "1e3"}, "--retries needs a whole number from 0 to 1000, not \"1e3\""},
      {SHELL_EXE, {"--quit-after", "inf"}, "--quit-after needs a number from 0"},
      {SHELL_EXE, {"extra"}, "unexpected argument \"extra\""},
      {SHELL_EXE, {"--renderer", "vulkan"}, "--renderer needs gl or software, not \"vulkan\""},
      {SHELL_EXE, {"--android-event", "=x"}, "--android-event needs NAME[=ARG][@SECONDS]"},
      {SHELL_EXE, {"--android-event", "Connect@soon"}, "--android-event Connect@soon: the time after @ needs a number from 0"},
      {SHELL_TEXT_EXE, {"outline", "--width", "-5", "x"}, "shell-text: --width needs a number from 1 to 10000, not \"-5\""},
      {SHELL_TEXT_EXE, {"chat", "--png", "--json", "x"}, "option --png needs a value, and \"--json\" is an option"},
      {SHELL_TEXT_EXE, {"chat", "--height", "5", "x"}, "unknown option --height"},
      {SHELL_KEYWORDS_EXE, {"find", "-k", "--json", "x"}, "shell-keywords: option -k needs a value, and \"--json\" is an option"},
      {SHELL_KEYWORDS_EXE, {"find", "-k", "w", "-k", "w", "x"}, "option -k given twice"},
      {SHELL_KEYWORDS_EXE, {"find", "-k", "w", "--max-expansions", "12x", "x"}, "--max-expansions needs a whole number"},
  };
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("apps-options-test-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(fs::path(c.Exe).filename()) + " " + c.Args.front());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Single quotes stop the shell from interpreting spaces and brackets. This works only while no
    // path or argument contains a single quote itself.
    std::string command = "cd '" + dir.string() + "' && '" + c.Exe + "'";
    for (const std::string& a : c.Args) command += " '" + a + "'";
    // popen reads one stream, so stderr is folded into it. Input from /dev/null gives a program
    // that reads stdin an immediate end of file instead of a hang.
    command += " 2>&1 </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // The pipe is drained to its end before pclose, so the child cannot block on a full pipe while
    // the test waits for it.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << output;
    EXPECT_NE(output.find(c.Message), std::string::npos) << output;
    EXPECT_NE(output.find("usage: "), std::string::npos) << output;
    // The streamed text is evaluated only when the check fails, which is when the folder has an
    // entry for the iterator to point at.
    EXPECT_TRUE(fs::is_empty(dir)) << "a refused run wrote " << fs::directory_iterator(dir)->path();
  }
  fs::remove_all(dir);
}

}  // namespace
