// shell_module_sign: the build's signer for hot-update modules.
//
//   shell_module_sign KEYDIR MODULE SIGNATURE_OUT
//
// Keeps one Ed25519 key pair in KEYDIR (module_sign.key: the secret key in
// hex; module_sign.pub: the public key in hex), creating it on first use, and
// writes the detached signature of MODULE to SIGNATURE_OUT. The public key is
// what a channel record's "ModulePublicKey" holds.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/module_signature.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadHex(const fs::path& path) {
  auto bytes = ReadFile(path);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: shell_module_sign KEYDIR MODULE SIGNATURE_OUT\n";
    return 2;
  }
  try {
    const fs::path keyDir = argv[1];
    fs::create_directories(keyDir);
    const fs::path secretPath = keyDir / "module_sign.key";
    const fs::path publicPath = keyDir / "module_sign.pub";
    if (!fs::exists(secretPath) || !fs::exists(publicPath)) {
      auto keys = ModuleSignature::GenerateKeyPair();
      WriteFile(secretPath, ModuleSignature::ToHex(keys.SecretKey) + "\n");
      fs::permissions(secretPath, fs::perms::owner_read | fs::perms::owner_write);
      WriteFile(publicPath, ModuleSignature::ToHex(keys.PublicKey) + "\n");
    }
    const auto secret = ModuleSignature::FromHex(ReadHex(secretPath));
    const auto module = ReadFile(argv[2]);
    const auto signature = ModuleSignature::Sign(module, secret);
    if (!ModuleSignature::Verify(module, signature, ReadHex(publicPath)))
      throw std::runtime_error("the key pair in " + keyDir.string() + " does not match: remove it to make a new one");
    const fs::path out = argv[3];
    if (out.has_parent_path()) fs::create_directories(out.parent_path());
    WriteFile(out, std::string(signature.begin(), signature.end()));
  } catch (const std::exception& e) {
    std::cerr << "shell_module_sign: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
