// What the seal settings dialog asks of the seal sources and of the other dialogs, as one
// table of functions: the electronic key, this computer's "MY" store and local seal files,
// the seal server's clients, the fingerprint dialog and the property sheet. The default table
// reaches the real ones; tests hand the dialog their own. Texts are ANSI (GBK).
#pragma once

#include "platform/wintypes.h"
#include "src/dialogs/seal_settings.h"

#include <functional>
#include <string>

namespace veq::dialogs {

struct SealSettingsServices {
  // Certificate names of a source, each followed by "\r\n"; empty when it lists nothing.
  std::function<std::string()> key_cert_names;
  std::function<std::string()> local_cert_names;
  // Fetch the seal data into `settings`' data texts; false when nothing was delivered (the
  // source has shown why).
  std::function<bool(HWND owner, const std::string& password, SealSettings& settings)>
      key_seal_data;
  std::function<bool(HWND owner, SealSettings& settings)> local_seal_data;
  std::function<bool(HWND owner, const std::string& password, SealSettings& settings)>
      server_seal_data;
  // The user's stored fingerprint data from the source (0 server, 1 key); empty: none.
  std::function<std::string(int source, const SealSettings& settings, const std::string& password)>
      fingerprint_data;
  // The fingerprint dialog: true when it ended with OK and recognised the user.
  std::function<bool(HWND owner, const std::string& user, const std::string& data)>
      verify_fingerprint;
  // "高级选项": the property sheet; true when it ended with OK.
  std::function<bool(HWND owner, const SealSettingsContext& context, const std::string& reason_list,
                     SealSettings& settings)>
      property_sheet;
  // The text's EncryptToText / DecryptText under the system key (the stored fingerprint user).
  std::function<std::string(const std::string& plain)> encrypt_text;
  std::function<std::string(const std::string& cipher)> decrypt_text;
};

// The real sources and dialogs.
SealSettingsServices DefaultSealSettingsServices();

// RunSealSettingsDialog with the given sources and dialogs.
SealSettingsResult RunSealSettingsDialog(HWND owner, const SealSettingsContext& context,
                                         SealSettings& settings,
                                         const SealSettingsServices& services);

} // namespace veq::dialogs
