#include "src/sources/fingerprint_data.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/sources/server_data.h"

#include <optional>

namespace veq::sources {

std::string FingerprintFilePath() {
  std::optional<std::string> value =
      platform::ReadStringValue(HKEY_LOCAL_MACHINE, control::ProductKeyPath(), "FingerprintFile");
  if (value && !value->empty())
    return *value;
  return text::Utf8ToAnsi(platform::Current().home + "/MyFinger.txt");
}

std::string ReadFingerprintData(int source, const std::string& server, const std::string& user,
                                const std::string& password, FingerprintKey* key) {
  switch (source) {
  case kFingerprintFromServer: {
    CGetESealServerData data;
    return data.GetFingerprintData(server, user, password);
  }
  case kFingerprintFromKey: {
    if (!key)
      return {};
    std::string fingerprint;
    if (key->Open(password)) {
      CGetESealServerData data;
      if (key->ValidateSealData(user, data.GetServerTime()))
        fingerprint = key->ReadFileText(kFingerprintKeyFile);
    }
    key->Close(); // in every case
    return fingerprint;
  }
  case kFingerprintFromFile: {
    std::optional<std::string> content =
        platform::Current().files->ReadAll(text::AnsiToUtf8(FingerprintFilePath()));
    return content.value_or("");
  }
  default:
    return {};
  }
}

} // namespace veq::sources
