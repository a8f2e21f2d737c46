/*
 * Signs and verifies byte images with libsodium's Ed25519 and converts between bytes and hex text.
 * GenerateKeyPair, Sign and Verify initialise the library themselves, so callers need no set-up
 * call. Verify takes its key as hex and decodes it through FromHex, the inverse of ToHex.
 */
#include "launcher/module_signature.h"

#include <stdexcept>

#include <sodium.h>

namespace {

void InitSodium() {
  // sodium_init is idempotent and thread-safe; -1 means no usable randomness.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

ModuleSignature::KeyPair ModuleSignature::GenerateKeyPair() {
  InitSodium();
  KeyPair keys{Bytes(crypto_sign_PUBLICKEYBYTES), Bytes(crypto_sign_SECRETKEYBYTES)};
  crypto_sign_keypair(keys.PublicKey.data(), keys.SecretKey.data());
  return keys;
}

ModuleSignature::Bytes ModuleSignature::Sign(const Bytes& message, const Bytes& secretKey) {
  InitSodium();
  // libsodium takes a bare pointer and reads a fixed number of bytes from it, so a shorter key
  // would be read past its end.
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    throw std::invalid_argument("Ed25519 secret key must be " + std::to_string(crypto_sign_SECRETKEYBYTES) +
                                " bytes, not " + std::to_string(secretKey.size()));
  Bytes signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secretKey.data());
  return signature;
}

bool ModuleSignature::Verify(const Bytes& message, const Bytes& signature, std::string_view publicKeyHex) {
  InitSodium();
  Bytes key = FromHex(publicKeyHex);
  if (key.size() != crypto_sign_PUBLICKEYBYTES)
    throw std::invalid_argument("Ed25519 public key must be 64 hex digits, not \"" + std::string(publicKeyHex) + "\"");
  // A signature of the wrong length is simply a failed check, while a malformed key above is the
  // caller's error and throws.
  if (signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

std::string ModuleSignature::ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0xAF gives 10 and then 15, so "af".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

ModuleSignature::Bytes ModuleSignature::FromHex(std::string_view hex) {
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex text: \"" + std::string(hex) + "\"");
  };
  // The halved size below would otherwise drop the last digit of "abc" unnoticed.
  if (hex.size() % 2 != 0) throw std::invalid_argument("hex text of odd length: \"" + std::string(hex) + "\"");
  Bytes bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  return bytes;
}
