// OptionParser: the one command-line grammar of the shell's executables.
//
// Grammar
//   --name VALUE, --name=VALUE   an option with a value (OptionKind::Value)
//   --name                       a flag (OptionKind::Flag); --name=X is refused
//   --name, --name=VALUE         an option whose value is optional
//                                (OptionKind::OptionalValue): only the "=" form
//                                gives it one
//   -k VALUE                     a short name takes its value from the next
//                                argument (there is no -kVALUE form)
//   --                           ends the options: every later argument is an
//                                operand
//   -                            an operand (stdin, for the tools that read it)
//   anything else not starting with "-" is an operand, wherever it stands
//
// What is refused, each with one message naming the option (OptionError):
//   - an unknown option, and a value given to a flag;
//   - a missing value (the option is the last argument);
//   - a separate value that starts with "--" ("--app --no-screenshot" is an
//     option forgotten its value, not a folder named "--no-screenshot"); such a
//     value is written "--app=--no-screenshot";
//   - a value option given twice (which one was meant?) unless it is declared
//     OptionKind::Repeated; a flag may repeat;
//   - two options of one Exclusive() group ("--mobile --desktop").
// Numbers are read whole by ParseNumber and ParseWhole: no leading space, no
// trailing unit, no "inf" or "nan", inside the caller's range.
//
// A main turns OptionError into its usage text and exit status 2:
//
//   OptionParser parser({{"--app", OptionKind::Value}, {"--help", OptionKind::Flag, "-h"}});
//   try { const ParsedOptions o = parser.Parse(argc, argv); ... }
//   catch (const OptionError& e) { return ReportBadOptions("shell", e, kUsage); }
//
// Cost: one pass over the arguments; a lookup is a walk over the declared
// options (a few dozen). Threads: a parser is read-only after construction.

#pragma once

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class OptionKind {
  Flag,           // no value
  Value,          // a value, separate or after "="
  OptionalValue,  // a value only after "="
  Repeated,       // a value, as Value, that may be given any number of times
};

struct OptionSpec {
  std::string_view Name;  // "--app" or "-k": the name lookups use
  OptionKind Kind = OptionKind::Flag;
  std::string_view Alias = {};  // a second spelling, "-h" for "--help"
};

// A bad command line: the message names the option and what is wrong.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options one command line gave, looked up by their declared names. A
// lookup of a name the parser did not declare is a programming error and
// throws std::logic_error.
class ParsedOptions {
 public:
  [[nodiscard]] bool Has(std::string_view name) const;
  // The option's value; nullopt when absent or given without one.
  [[nodiscard]] std::optional<std::string> Value(std::string_view name) const;
  // Every value of a Repeated option, in the order given.
  [[nodiscard]] std::vector<std::string> Values(std::string_view name) const;
  // The arguments that are not options, in order.
  [[nodiscard]] const std::vector<std::string>& Operands() const noexcept { return m_Operands; }

 private:
  friend class OptionParser;
  struct Seen {
    std::string_view Name;
    std::optional<std::string> Value;
  };
  const Seen* Find(std::string_view name) const;
  std::vector<std::string_view> m_Declared;
  std::vector<Seen> m_Seen;
  std::vector<std::string> m_Operands;
};

class OptionParser {
 public:
  explicit OptionParser(std::initializer_list<OptionSpec> options);

  // At most one of `names` may be given; each must be declared.
  OptionParser& Exclusive(std::initializer_list<std::string_view> names);

  // Parses `args` (the program name not included); throws OptionError.
  [[nodiscard]] ParsedOptions Parse(const std::vector<std::string>& args) const;
  // Parses argv[first..argc).
  [[nodiscard]] ParsedOptions Parse(int argc, const char* const* argv, int first = 1) const;

 private:
  const OptionSpec* Lookup(std::string_view name) const;
  std::vector<OptionSpec> m_Options;
  std::vector<std::vector<std::string_view>> m_Exclusive;
};

// `text` as a number from `min` to `max`, the whole text; throws OptionError
// naming `option` ("--timeout needs a number from 0 to 1e+09, not \"-1\"").
[[nodiscard]] double ParseNumber(std::string_view option, std::string_view text, double min, double max);
// The same for a whole number (decimal digits with an optional "-").
[[nodiscard]] long long ParseWhole(std::string_view option, std::string_view text, long long min, long long max);

// Prints "program: message", a blank line and `usage` on stderr; returns 2,
// the exit status of a bad command line.
int ReportBadOptions(std::string_view program, const OptionError& error, std::string_view usage);
