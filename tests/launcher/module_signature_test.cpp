/*
 * Signs short byte strings with fresh key pairs and checks which combinations of bytes, signature
 * and key verify. A mismatch yields false, while a key that cannot be parsed or has the wrong
 * length throws.
 */
#include "launcher/module_signature.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ModuleSignature, VerifiesOnlyTheSignedBytesUnderTheirKey) {
  auto keys = ModuleSignature::GenerateKeyPair();
  auto other = ModuleSignature::GenerateKeyPair();
  ModuleSignature::Bytes module{0x7f, 'E', 'L', 'F', 1, 2, 3, 4};
  auto sig = ModuleSignature::Sign(module, keys.SecretKey);
  const std::string key = ModuleSignature::ToHex(keys.PublicKey);
  // The public key is 32 bytes, two hex digits each.
  ASSERT_EQ(key.size(), 64u);

  EXPECT_TRUE(ModuleSignature::Verify(module, sig, key));
  auto tampered = module;
  // Flips one bit of the last byte, 4 to 5; the length stays the same.
  tampered.back() ^= 1;
  EXPECT_FALSE(ModuleSignature::Verify(tampered, sig, key));
  EXPECT_FALSE(ModuleSignature::Verify(module, sig, ModuleSignature::ToHex(other.PublicKey)));
  EXPECT_FALSE(ModuleSignature::Verify(module, {}, key));
  EXPECT_FALSE(ModuleSignature::Verify(module, ModuleSignature::Bytes(sig.begin(), sig.end() - 1), key));
}

TEST(ModuleSignature, RejectsMalformedKeys) {
  ModuleSignature::Bytes module{1, 2, 3};
  auto sig = ModuleSignature::Sign(module, ModuleSignature::GenerateKeyPair().SecretKey);
  EXPECT_THROW((void)ModuleSignature::Verify(module, sig, "abcd"), std::invalid_argument);
  // The length is right this time, but 'g' is no hex digit.
  EXPECT_THROW((void)ModuleSignature::Verify(module, sig, std::string(64, 'g')), std::invalid_argument);
  EXPECT_THROW((void)ModuleSignature::Sign(module, ModuleSignature::Bytes(32)), std::invalid_argument);
  // Upper and lower case digits may be mixed.
  EXPECT_EQ(ModuleSignature::FromHex("00Ff10"), (ModuleSignature::Bytes{0x00, 0xff, 0x10}));
}

}  // namespace
