/*
 * Turns an argument list into operands and option entries, checking each argument against the
 * declared specs as it goes. Parse walks the arguments once, resolves each spelling through
 * Lookup, stores the hit under the spec's primary name and then tests the exclusive groups. The
 * result carries its own list of declared names, so it can be queried after the parser is gone;
 * those names are views, so the characters behind them must outlive the result. Values stay text
 * until a caller hands them to the number readers, which report failure with the same OptionError.
 */
#include "apps/option_parser.h"

#include <charconv>  // Required for: from_chars, exact and locale-free
#include <cmath>
#include <cstdio>

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Shown(double value) {
  char text[32];
  // %g keeps at most six significant digits, so a bound may be rounded in the message while the
  // check uses the exact value: 1234567 shows as 1.23457e+06.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

const ParsedOptions::Seen* ParsedOptions::Find(std::string_view name) const {
  bool declared = false;
  for (std::string_view d : m_Declared) declared = declared || d == name;
  // m_Declared holds primary names only, so asking for "-h" where it is the alias of "--help"
  // throws here, even when the user typed -h.
  if (!declared) throw std::logic_error("option " + std::string(name) + " was not declared to the parser");
  for (const Seen& seen : m_Seen)
    if (seen.Name == name) return &seen;
  return nullptr;
}

bool ParsedOptions::Has(std::string_view name) const { return Find(name) != nullptr; }

std::optional<std::string> ParsedOptions::Value(std::string_view name) const {
  const Seen* seen = Find(name);
  // Entries stand in the order given, so for a Repeated option this is its first value.
  return seen ? seen->Value : std::nullopt;
}

std::vector<std::string> ParsedOptions::Values(std::string_view name) const {
  (void)Find(name);
  std::vector<std::string> values;
  for (const Seen& seen : m_Seen)
    if (seen.Name == name && seen.Value) values.push_back(*seen.Value);
  return values;
}

OptionParser::OptionParser(std::initializer_list<OptionSpec> options) : m_Options(options) {
  for (const OptionSpec& o : m_Options)
    if (o.Name.size() < 2 || o.Name[0] != '-') throw std::logic_error("option name " + std::string(o.Name) + " does not start with -");
}

OptionParser& OptionParser::Exclusive(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (Lookup(name) == nullptr) throw std::logic_error("option " + std::string(name) + " was not declared to the parser");
  m_Exclusive.emplace_back(names);
  return *this;
}

const OptionSpec* OptionParser::Lookup(std::string_view name) const {
  for (const OptionSpec& o : m_Options)
    if (o.Name == name || (!o.Alias.empty() && o.Alias == name)) return &o;
  return nullptr;
}

ParsedOptions OptionParser::Parse(int argc, const char* const* argv, int first) const {
  std::vector<std::string> args;
  for (int i = first; i < argc; ++i) args.emplace_back(argv[i]);
  return Parse(args);
}

ParsedOptions OptionParser::Parse(const std::vector<std::string>& args) const {
  ParsedOptions result;
  for (const OptionSpec& o : m_Options) result.m_Declared.push_back(o.Name);
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      result.m_Operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> value;
    // Only names with two dashes are split, and at the first "=": "--app=a=b" gives the value
    // "a=b", and "--app=" gives an empty value that still counts as given. "-k=x" is looked up
    // whole.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = std::string_view(arg).substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionSpec* spec = Lookup(name);
    if (spec == nullptr) throw OptionError("unknown option " + std::string(name));
    switch (spec->Kind) {
      case OptionKind::Flag:
        if (value) throw OptionError("option " + std::string(name) + " takes no value");
        break;
      case OptionKind::OptionalValue:
        break;
      case OptionKind::Value:
      case OptionKind::Repeated:
        if (value) break;
        if (i + 1 >= args.size()) throw OptionError("option " + std::string(name) + " needs a value");
        if (args[i + 1].starts_with("--")) {
          const std::string& next = args[i + 1];
          throw OptionError("option " + std::string(name) + " needs a value, and " + Quoted(next) + " is an option" +
                            (name.starts_with("--") ? " (write " + std::string(name) + "=" + next + " if it is the value)"
                                                    : " (write ./" + next + " for a file of that name)"));
        }
        // Advancing i consumes the value, so the loop does not read it again. A value with a
        // single dash, such as "-" or "-x", is accepted here.
        value = args[++i];
        break;
    }
    bool repeated = false;
    for (ParsedOptions::Seen& seen : result.m_Seen) {
      if (seen.Name != spec->Name) continue;
      if (spec->Kind != OptionKind::Flag && spec->Kind != OptionKind::Repeated)
        throw OptionError("option " + std::string(spec->Name) + " given twice");
      repeated = true;
    }
    // A repeated flag keeps its first entry; a Repeated option adds one entry for each use.
    if (!repeated || spec->Kind == OptionKind::Repeated) result.m_Seen.push_back({spec->Name, std::move(value)});
  }
  for (const auto& group : m_Exclusive) {
    std::string_view given;
    for (std::string_view name : group) {
      if (!result.Has(name)) continue;
      if (!given.empty()) throw OptionError("options " + std::string(given) + " and " + std::string(name) + " exclude each other");
      given = name;
    }
  }
  return result;
}

double ParseNumber(std::string_view option, std::string_view text, double min, double max) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // "5s" fails because stop falls short of the end, and "+5" because from_chars takes no plus
  // sign. The isfinite test is needed: NaN compares false with both bounds and would pass them.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < min || value > max)
    throw OptionError(std::string(option) + " needs a number from " + Shown(min) + " to " + Shown(max) + ", not " + Quoted(text));
  return value;
}

long long ParseWhole(std::string_view option, std::string_view text, long long min, long long max) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max)
    throw OptionError(std::string(option) + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                      ", not " + Quoted(text));
  return value;
}

int ReportBadOptions(std::string_view program, const OptionError& error, std::string_view usage) {
  // The views need not end in a zero byte, so each is printed with an explicit length.
  std::fprintf(stderr, "%.*s: %s\n\n%.*s", static_cast<int>(program.size()), program.data(), error.what(),
               static_cast<int>(usage.size()), usage.data());
  return 2;
}
