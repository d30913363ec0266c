// The built-in keys and passwords: fixed defaults that a site may replace through the machine
// settings.
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>

namespace {

namespace crypto = veq::crypto;

// Fixture that gives the test platform a file-backed registry and the default modules, but only
// when the platform lacks them. Settings written by the tests can then be read back through the
// crypto accessors.
class SystemKeysTest : public ::testing::Test {
protected:
  SystemKeysTest() {
    auto& platform = test_platform_.platform();
    if (!platform.registry)
      platform.registry = veq::platform::MakeFileRegistry(test_platform_.path("registry"));
    if (!platform.modules)
      platform.modules = veq::platform::MakeDefaultModules();
  }

  // Writes one named string under the keys settings path in the machine hive. A nonzero result
  // fails the test, but ASSERT_EQ here returns only from Store, so the calling test keeps running.
  static void Store(const std::string& name, const std::string& value) {
    ASSERT_EQ(veq::platform::WriteStringValue(HKEY_LOCAL_MACHINE, crypto::KeysSettingsPath(), name,
                                              value),
              0);
  }

  veq::test::TestPlatform test_platform_;
};

// Pairs one accessor with the setting name it reads and the value it must return while no site
// value is stored.
struct KeySetting {
  const char* name;
  std::string (*read)();
  const char* built_in;
};

const KeySetting kSettings[] = {
    {"SystemKey", crypto::SystemKey, "kMv&pLa5829301746pLa*kMv"},
    {"HashKey", crypto::HashKey, "QLNHarborFrost"},
    {"ProtectionPassword", crypto::ProtectionPassword, "Q*Qmd&Rtt+=QR*R"},
    {"PrintAccessCode", crypto::PrintAccessCode, "Q*Qmd&Rtt+=QR*R"},
    {"PseudoPassword", crypto::PseudoPassword, "GSRBOCBMPISNYK"},
    {"ServerAccessCode", crypto::ServerAccessCode, "8302617"},
    {"LocalSourcePassword", crypto::LocalSourcePassword, "kqz"},
    {"BatchAccessText", crypto::BatchAccessText, "40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj+yFj548K"},
};

TEST_F(SystemKeysTest, SettingsKeyIsTheProductsKeysKey) {
  EXPECT_EQ(
      crypto::KeysSettingsPath(),
      veq::text::Utf8ToAnsi("SOFTWARE\\Norvale科技发展有限公司\\VEQ ESeal for Word\\3.0\\Keys"));
}

// For each setting, in table order, three checks run. The built-in value must come back first. A
// stored empty string must still give the built-in value. A non-empty value ending in two
// non-ASCII bytes must then come back byte for byte.
TEST_F(SystemKeysTest, BuiltInValuesHoldUntilASiteStoresItsOwn) {
  for (const KeySetting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    EXPECT_EQ(setting.read(), setting.built_in);
    Store(setting.name, "");
    EXPECT_EQ(setting.read(), setting.built_in) << "an empty value keeps the built-in one";
    const std::string site_value = std::string("site ") + setting.name + " \xd6\xd0"; // "中"
    Store(setting.name, site_value);
    EXPECT_EQ(setting.read(), site_value);
  }
  // Each value is its own: the last one stored did not leak into the others.
  EXPECT_EQ(crypto::SystemKey(), "site SystemKey \xd6\xd0");
}

// A value under the current-user hive and one under another machine path must both be ignored.
// Only the machine hive at the keys path counts.
TEST_F(SystemKeysTest, OtherKeysOfTheMachineAreNotRead) {
  ASSERT_EQ(veq::platform::WriteStringValue(HKEY_CURRENT_USER, crypto::KeysSettingsPath(),
                                            "SystemKey", "per-user key"),
            0);
  ASSERT_EQ(veq::platform::WriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other\\Keys",
                                            "SystemKey", "other product"),
            0);
  EXPECT_EQ(crypto::SystemKey(), "kMv&pLa5829301746pLa*kMv");
}

// Ties two built-ins together: encrypting a fixed phrase with the built-in system key must give
// exactly the built-in batch text. Changing one without the other fails this test.
TEST_F(SystemKeysTest, BuiltInBatchAccessTextIsTheDefaultPasswordsText) {
  crypto::CryptoLibrary library;
  // Stops the test when the crypto library did not load, and reports its last error.
  ASSERT_TRUE(library.IsLoaded()) << library.LastError();
  EXPECT_EQ(library.EncryptToText(crypto::SystemKey(), "VEQ-Batch-2004"),
            crypto::BatchAccessText());
  EXPECT_EQ(crypto::BatchAccessText().size(), 40u);
}

} // namespace
