// shell-publish: turns a built module into a release in a resource folder,
// and checks such a folder (launcher/release_publisher.h says what is
// written, in which order, and what is refused).
//
//   shell-publish --out DIR --module Hotfix.dll --revision 1.3.0.5 --key module_sign.key
//                 [--pdb Hotfix.pdb] [--public-key HEX|FILE] [--patches N] [--resource NAME=FILE]...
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

#include "launcher/local_file.h"
#include "launcher/release_publisher.h"

namespace {

constexpr const char* kUsage =
    "usage: shell-publish --out DIR --module FILE --revision V --key FILE [options]\n"
    "       shell-publish verify DIR [--public-key HEX|FILE]\n"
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
    "  --resource NAME=FILE  a file devices keep in their data folder as res/NAME (repeatable)\n"
    "  --rollout F           only a fraction F (0..1) of devices take it; the others stay on the\n"
    "                        published release (default: every device)\n"
    "  --level L             zstd level of the compressed copy and patches (default 19)\n"
    "\n"
    "verify DIR checks every file of the release in DIR/Android/ against its manifest: sizes,\n"
    "SHA-256, signatures (with --public-key) and that every patch applies.\n";

[[noreturn]] void Usage(const std::string& error) {
  std::cerr << "shell-publish: " << error << "\n" << kUsage;
  std::exit(2);
}

std::string Size(double bytes) {
  if (bytes < 1000) return fmt::format("{:.0f} B", bytes);
  if (bytes < 1e6) return fmt::format("{:.1f} KB", bytes / 1e3);
  return fmt::format("{:.1f} MB", bytes / 1e6);
}

// A key given as text or as a file that holds it.
std::string KeyText(const std::string& value) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(value, ec)) return value;
  const auto bytes = ReadLocalFile(value);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "shell-publish " << SHELL_PROJECT_VERSION << "\n";
    return 0;
  }
  const bool verify = !args.empty() && args[0] == "verify";
  std::string verifyDir;
  std::map<std::string, std::string> single;
  ReleasePublisher::Options o;
  std::size_t i = verify ? 1 : 0;
  if (verify) {
    if (i >= args.size() || args[i].rfind("--", 0) == 0) Usage("verify needs the release folder");
    verifyDir = args[i++];
  }
  for (; i < args.size(); ++i) {
    std::string name = args[i], value;
    if (name.rfind("--", 0) != 0) Usage("unexpected argument \"" + name + "\"");
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else {
      if (i + 1 >= args.size()) Usage(name + " needs a value");
      value = args[++i];
      if (value.rfind("--", 0) == 0) Usage(name + " needs a value, not the option " + value + " (write " + name + "=VALUE for a value that starts with --)");
    }
    static const std::vector<std::string> publishOptions = {"--out", "--module", "--revision", "--key", "--pdb", "--public-key",
                                                            "--patches", "--resource", "--rollout", "--level"};
    const bool known = verify ? name == "--public-key"
                              : std::find(publishOptions.begin(), publishOptions.end(), name) != publishOptions.end();
    if (!known) Usage("unknown option " + name);
    if (value.empty()) Usage(name + " needs a value");
    if (name == "--resource") {
      const auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) Usage("--resource takes NAME=FILE, not \"" + value + "\"");
      o.Resources.emplace_back(value.substr(0, eq), value.substr(eq + 1));
      continue;
    }
    if (single.count(name)) Usage(name + " is given twice");
    single[name] = value;
  }
  auto number = [&](const char* name, double low, double high, bool whole) -> std::optional<double> {
    auto it = single.find(name);
    if (it == single.end()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || *end != '\0' || !(v >= low && v <= high) || (whole && v != static_cast<long>(v)))
      Usage(std::string(name) + " must be " + (whole ? "a whole number" : "a number") + fmt::format(" from {} to {}", low, high) +
            ", not \"" + it->second + "\"");
    return v;
  };

  try {
    if (verify) {
      const std::string key = single.count("--public-key") ? KeyText(single["--public-key"]) : "";
      const auto problems = ReleasePublisher::Verify(verifyDir, key);
      for (const auto& p : problems) std::cerr << "shell-publish verify: " << p << "\n";
      if (!problems.empty()) return 1;
      std::cout << "shell-publish verify: " << verifyDir << "/Android is sound"
                << (key.empty() ? " (signatures not checked: give --public-key)" : "") << "\n";
      return 0;
    }
    for (const char* required : {"--out", "--module", "--revision", "--key"})
      if (!single.count(required)) Usage(std::string(required) + " is required");
    o.Folder = single["--out"];
    o.Module = single["--module"];
    o.Revision = single["--revision"];
    o.KeyFile = single["--key"];
    if (single.count("--pdb")) o.Debug = single["--pdb"];
    if (single.count("--public-key")) o.ChannelPublicKey = KeyText(single["--public-key"]);
    if (auto n = number("--patches", 0, 100, true)) o.Patches = static_cast<int>(*n);
    if (auto n = number("--level", 1, 22, true)) o.Level = static_cast<int>(*n);
    o.Rollout = number("--rollout", 0, 1, false);
    const auto published = ReleasePublisher::Publish(o);
    std::string line = fmt::format("published {} to {}/Android: module {}, compressed copy {} ({:.3f} of it)", published.Revision,
                                   o.Folder, Size(static_cast<double>(published.ModuleBytes)),
                                   Size(static_cast<double>(published.CompressedBytes)),
                                   static_cast<double>(published.CompressedBytes) / static_cast<double>(published.ModuleBytes));
    for (const auto& [base, bytes] : published.Patches)
      line += fmt::format(", patch from {} {} ({:.3f})", base, Size(static_cast<double>(bytes)),
                          static_cast<double>(bytes) / static_cast<double>(published.ModuleBytes));
    if (o.Rollout) line += fmt::format(", rolled out to {:g} of the devices", *o.Rollout);
    std::cout << line << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "shell-publish: " << e.what() << "\n";
    return 1;
  }
}
