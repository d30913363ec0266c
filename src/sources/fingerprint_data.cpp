/*
 * Reads a user's fingerprint data from the source the dialog picked. The server source asks
 * CGetESealServerData; the key source opens a FingerprintKey, validates its seal data against the
 * server time, and reads one key file; the file source reads the path FingerprintFilePath gives.
 * Every failure yields an empty string.
 */
#include "src/sources/fingerprint_data.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/sources/server_data.h"

#include <optional>

namespace veq::sources {

namespace {

// The electronic key that is plugged in, opened as sealing opens it: MWKey first, then a
// PKCS#11 token.
class PluggedKey : public FingerprintKey {
public:
  int Open(const std::string& password) override { return key_.Open(password, 0, 0); }
  int ValidateSealData(const std::string& user, std::int64_t moment) override {
    return key_.ValidateSealData(user, moment);
  }
  std::string ReadFileText(int file_number) override { return key_.ReadFileText(file_number); }
  void Close() override { key_.Close(); }

private:
  // Declared before key_ so the library exists when key_ is built with a reference to it, and
  // outlives key_ on destruction.
  crypto::CryptoLibrary crypto_;
  crypto::ElectronicKey key_{crypto_};
};

} // namespace

// An empty registry value falls back to the home folder file, the same as a missing one.
std::string FingerprintFilePath() {
  std::optional<std::string> value =
      platform::ReadStringValue(HKEY_LOCAL_MACHINE, control::ProductKeyPath(), "FingerprintFile");
  if (value && !value->empty())
    return *value;
  return platform::AnsiPath(platform::PathInFolder(platform::Current().home, "MyFinger.txt"));
}

std::string ReadFingerprintData(int source, const std::string& server, const std::string& user,
                                const std::string& password, FingerprintKey* key) {
  switch (source) {
  case kFingerprintFromServer: {
    CGetESealServerData data;
    return data.GetFingerprintData(server, user, password);
  }
  case kFingerprintFromKey: {
    // Built even when a key is passed in, and then unused.
    PluggedKey plugged;
    if (!key)
      key = &plugged;
    std::string fingerprint;
    if (key->Open(password)) {
      CGetESealServerData data;
      // GetServerTime gives 0 when no server time is available, which the key reads as its local
      // clock.
      if (key->ValidateSealData(user, data.GetServerTime()))
        fingerprint = key->ReadFileText(kFingerprintKeyFile);
    }
    key->Close(); // in every case
    return fingerprint;
  }
  case kFingerprintFromFile: {
    std::optional<std::string> content =
        platform::Current().files->ReadAll(text::AnsiToUtf8(FingerprintFilePath()));
    // A missing or unreadable file gives empty data.
    return content.value_or("");
  }
  default:
    return {};
  }
}

} // namespace veq::sources
