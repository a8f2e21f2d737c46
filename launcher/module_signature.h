#pragma once
// ModuleSignature: Ed25519 detached signatures over hot-update module images
// (libsodium). A channel that sets "ModulePublicKey" only ever runs modules
// whose "Hotfix.dll.sig" verifies against that key.
//
//   auto keys = ModuleSignature::GenerateKeyPair();
//   auto sig = ModuleSignature::Sign(moduleBytes, keys.SecretKey);
//   ModuleSignature::Verify(moduleBytes, sig, ModuleSignature::ToHex(keys.PublicKey));  // true
//
// Sizes: public key 32 bytes (64 hex digits), secret key 64 bytes, signature
// 64 bytes. Verifying reads the whole image once; it costs about as much as
// hashing it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ModuleSignature {
 public:
  using Bytes = std::vector<std::uint8_t>;

  struct KeyPair {
    Bytes PublicKey;  // 32 bytes
    Bytes SecretKey;  // 64 bytes
  };

  [[nodiscard]] static KeyPair GenerateKeyPair();
  // Throws std::invalid_argument when the secret key is not 64 bytes.
  [[nodiscard]] static Bytes Sign(const Bytes& message, const Bytes& secretKey);
  // False when the signature is not 64 bytes or does not verify. Throws
  // std::invalid_argument when the key is not 64 hex digits.
  [[nodiscard]] static bool Verify(const Bytes& message, const Bytes& signature, std::string_view publicKeyHex);

  [[nodiscard]] static std::string ToHex(const Bytes& bytes);
  // Throws std::invalid_argument naming the text when it is not hex.
  [[nodiscard]] static Bytes FromHex(std::string_view hex);
};
