// shell-publish: turns a built module into a release in a resource folder,
// and checks such a folder (launcher/release_publisher.h says what is
// written, in which order, and what is refused).
//
//   shell-publish --out DIR --module Hotfix.dll --revision 1.3.0.5 --key module_sign.key
//                 [--pdb Hotfix.pdb] [--public-key HEX|FILE] [--patches N] [--resources NAME=FILE,...]
//                 [--rollout F] [--level L]
//   shell-publish verify DIR [--public-key HEX|FILE]
//
// Exit status: 0 done, 1 refused or failed (stderr says why), 2 bad usage.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/option_parser.h"
#include "launcher/local_file.h"
#include "launcher/release_publisher.h"

namespace {

// Command-line front end that parses and checks arguments, then hands the work to
// ReleasePublisher: SetRollout, Verify or Publish, chosen by the first operand. main works in two
// stages. The first try block checks that operands and options fit the chosen mode and carries out
// a rollout change completely; the second runs verify or publish. Malformed arguments go through
// ReportBadOptions with this usage text, while other exceptions print one line on stderr and give
// status 1.
constexpr const char* kUsage =
    "usage: shell-publish --out DIR --module FILE --revision V --key FILE [options]\n"
    "       shell-publish verify DIR [--public-key HEX|FILE]\n"
    "       shell-publish rollout DIR FRACTION\n"
    "       shell-publish --help | --version\n"
    "\n"
    "Publishes the module FILE as revision V (four parts, e.g. 1.3.0.5) into DIR/Android/:\n"
    "the module, its signature, its debug file, a compressed copy, patches from the last\n"
    "releases, manifest.json, and version.txt last. DIR is what the channel's ResServerUrl serves.\n"
    "\n"
    "  --key FILE            the secret signing key (hex, as shell_module_sign keeps it); never printed\n"
    "  --pdb FILE            the module's debug file (default: none)\n"
    "  --public-key HEX|FILE the channel's ModulePublicKey; the key must match it\n"
    "                        (default: the key the published release is signed with)\n"
    "  --patches N           patches from the last N releases of the same Major.Minor (default 5)\n"
    "  --resources NAME=FILE[,NAME=FILE...]\n"
    "                        files devices keep in their data folder as res/NAME\n"
    "  --rollout F           only a fraction F (0..1) of devices take it; the others stay on the\n"
    "                        published release (default: every device)\n"
    "  --level L             zstd level of the compressed copy and patches (default 19)\n"
    "\n"
    "verify DIR checks every file of the release in DIR/Android/ against its manifest: sizes,\n"
    "SHA-256, signatures (with --public-key) and that every patch applies.\n"
    "rollout DIR FRACTION changes the fraction of devices a release published with --rollout\n"
    "goes to (1: every device).\n";

std::string Size(double bytes) {
  if (bytes < 1000) return fmt::format("{:.0f} B", bytes);
  if (bytes < 1e6) return fmt::format("{:.1f} KB", bytes / 1e3);
  return fmt::format("{:.1f} MB", bytes / 1e6);
}

// A key given as text or as a file that holds it.
std::string KeyText(const std::string& value) {
  // An existing regular file wins over reading the value as key text. The error_code overload
  // makes a failed lookup count as "not a file" instead of throwing, so a mistyped path is
  // returned unchanged as if it were the key.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(value, ec)) return value;
  const auto bytes = ReadLocalFile(value);
  // Only line ends and spaces at the end are dropped, so a key file saved with a final newline
  // gives the same text as the key typed on the command line.
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // One parser serves every mode, so it accepts options that make no sense for verify; those are
  // turned down further on, once the mode is known.
  const OptionParser parser({{"--out", OptionKind::Value},     {"--module", OptionKind::Value},  {"--revision", OptionKind::Value},
                             {"--key", OptionKind::Value},     {"--pdb", OptionKind::Value},     {"--public-key", OptionKind::Value},
                             {"--patches", OptionKind::Value}, {"--resources", OptionKind::Value}, {"--rollout", OptionKind::Value},
                             {"--level", OptionKind::Value},   {"--help", OptionKind::Flag, "-h"}, {"--version", OptionKind::Flag}});
  ParsedOptions options;
  try {
    options = parser.Parse(argc, argv);
  } catch (const OptionError& e) {
    return ReportBadOptions("shell-publish", e, kUsage);
  }
  // Answered before any operand or required-option check, so "verify --help" prints the usage even
  // without a folder.
  if (options.Has("--help")) {
    std::cout << kUsage;
    return 0;
  }
  if (options.Has("--version")) {
    std::cout << "shell-publish " << SHELL_PROJECT_VERSION << "\n";
    return 0;
  }
  const auto& operands = options.Operands();
  const bool verify = !operands.empty() && operands[0] == "verify";
  const bool rollout = !operands.empty() && operands[0] == "rollout";
  try {
    // Has to be handled before the publishing branch below, which accepts no operands. It returns
    // from here, so the second try block never sees a rollout.
    if (rollout) {
      if (operands.size() != 3) throw OptionError("rollout takes the release folder and a fraction");
      const double fraction = ParseNumber("rollout FRACTION", operands[2], 0, 1);
      ReleasePublisher::SetRollout(operands[1], fraction);
      std::cout << "shell-publish: the release in " << operands[1] << "/Android now goes to " << fraction << " of the devices\n";
      return 0;
    }
    if (verify) {
      if (operands.size() != 2) throw OptionError("verify takes one release folder");
      // --public-key is missing from this list because verify accepts it too.
      for (const char* publishOnly : {"--out", "--module", "--revision", "--key", "--pdb", "--patches", "--resources", "--rollout", "--level"})
        if (options.Has(publishOnly)) throw OptionError(std::string(publishOnly) + " is for publishing, not for verify");
    } else {
      // Publishing has no subcommand word, so a misspelt one such as "verfy DIR" ends here,
      // reported as an unexpected argument.
      if (!operands.empty()) throw OptionError("unexpected argument \"" + operands[0] + "\"");
      // The first missing option in this order is the one reported. The unchecked dereferences
      // that fill the publish options below depend on this loop.
      for (const char* required : {"--out", "--module", "--revision", "--key"})
        if (!options.Has(required)) throw OptionError(std::string(required) + " is required");
    }
  } catch (const OptionError& e) {
    return ReportBadOptions("shell-publish", e, kUsage);
  } catch (const std::exception& e) {
    std::cerr << "shell-publish: " << e.what() << "\n";
    return 1;
  }

  try {
    if (verify) {
      const std::string key = options.Has("--public-key") ? KeyText(*options.Value("--public-key")) : "";
      const auto problems = ReleasePublisher::Verify(operands[1], key);
      // Problems go to stderr one per line, and a single one is enough for status 1; stdout
      // carries only the success line.
      for (const auto& p : problems) std::cerr << "shell-publish verify: " << p << "\n";
      if (!problems.empty()) return 1;
      std::cout << "shell-publish verify: " << operands[1] << "/Android is sound"
                << (key.empty() ? " (signatures not checked: give --public-key)" : "") << "\n";
      return 0;
    }
    ReleasePublisher::Options o;
    o.Folder = *options.Value("--out");
    o.Module = *options.Value("--module");
    o.Revision = *options.Value("--revision");
    o.KeyFile = *options.Value("--key");
    // Optional settings are assigned only when given, so otherwise the defaults in
    // ReleasePublisher::Options stand.
    if (auto v = options.Value("--pdb")) o.Debug = *v;
    if (auto v = options.Value("--public-key")) o.ChannelPublicKey = KeyText(*v);
    // The inner try gives a malformed option value the usage report; a failure in Publish goes to
    // the outer handler and status 1.
    try {
      if (auto v = options.Value("--patches")) o.Patches = static_cast<int>(ParseWhole("--patches", *v, 0, 100));
      if (auto v = options.Value("--level")) o.Level = static_cast<int>(ParseWhole("--level", *v, 1, 22));
      if (auto v = options.Value("--rollout")) o.Rollout = ParseNumber("--rollout", *v, 0, 1);
      if (auto v = options.Value("--resources")) {
        std::string_view list = *v;
        while (!list.empty()) {
          // Without a comma find returns npos, and substr then takes the whole remainder as the
          // last item.
          const auto comma = list.find(',');
          const std::string_view item = list.substr(0, comma);
          const auto eq = item.find('=');
          // Splits at the first '=', so "a=b=c" means name "a" and file "b=c", while "=f", "a="
          // and an empty item between two commas are refused. A file path cannot contain a comma.
          if (eq == std::string_view::npos || eq == 0 || eq + 1 == item.size())
            throw OptionError("--resources takes NAME=FILE[,NAME=FILE...], not \"" + std::string(item) + "\"");
          o.Resources.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
          // The npos case needs its own branch: npos + 1 wraps to 0, so substr would return the
          // same list and the loop would never end. One trailing comma is harmless, since the
          // remainder is then empty.
          list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
      }
    } catch (const OptionError& e) {
      return ReportBadOptions("shell-publish", e, kUsage);
    }
    // Reached only after every option has parsed, so a bad value stops the run before anything is
    // published.
    const auto published = ReleasePublisher::Publish(o);
    std::string line = fmt::format("published {} to {}/Android: module {}, compressed copy {} ({:.3f} of it)", published.Revision,
                                   o.Folder, Size(static_cast<double>(published.ModuleBytes)),
                                   Size(static_cast<double>(published.CompressedBytes)),
                                   static_cast<double>(published.CompressedBytes) / static_cast<double>(published.ModuleBytes));
    // Patch ratios are taken against the full new module, like the compressed copy's: a 50000-byte
    // patch for a 1000000-byte module shows as 0.050.
    for (const auto& [base, bytes] : published.Patches)
      line += fmt::format(", patch from {} {} ({:.3f})", base, Size(static_cast<double>(bytes)),
                          static_cast<double>(bytes) / static_cast<double>(published.ModuleBytes));
    // Tests whether a fraction was given, not its value, so "--rollout 0" is reported as well.
    if (o.Rollout) line += fmt::format(", rolled out to {:g} of the devices", *o.Rollout);
    std::cout << line << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "shell-publish: " << e.what() << "\n";
    return 1;
  }
}
