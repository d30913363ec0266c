#include "src/dialogs/seal_settings_services.h"

#include "platform/platform.h"
#include "platform/ui/window_manager.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/key_seal_data.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/local_seal_dialog.h"
#include "src/dialogs/seal_property_sheet.h"
#include "src/resources/strings.h"

#include <memory>

namespace veq::dialogs {

SealSettingsServices DefaultSealSettingsServices() {
  // One crypto library for the dialog's whole run.
  auto crypto = std::make_shared<crypto::CryptoLibrary>();
  SealSettingsServices services;
  services.key_cert_names = [crypto] {
    crypto::ElectronicKey key(*crypto);
    if (!key.Open(crypto::PseudoPassword(), 0, crypto::kKeyAutomatic))
      return std::string();
    std::string names = key.ListCertNames();
    key.Close();
    return names;
  };
  services.local_cert_names = [crypto] {
    crypto::ExpectedSigner signer;
    crypto::SystemCertStore store(signer, *crypto);
    return store.Open("MY") ? store.ListCertNames() : std::string();
  };
  services.key_seal_data = [crypto](HWND owner, const std::string& password,
                                    SealSettings& settings) {
    crypto::KeySealData data(*crypto);
    data.set_owner(owner);
    if (!data.LoadSealDataFromKey(password, settings.user_name, 0, true, true, true))
      return false;
    settings.seal_image = data.slot(1);
    settings.sign_image = data.slot(2);
    settings.cert_data = data.slot(3);
    settings.watermark1 = data.slot(4);
    settings.watermark2 = data.slot(5);
    settings.watermark3 = data.slot(6);
    settings.sign_data = data.slot(7);
    if (!data.organisation().empty())
      settings.user_org = data.organisation();
    if (!data.department().empty())
      settings.user_dept = data.department();
    return true;
  };
  services.local_seal_data = [crypto](HWND owner, SealSettings& settings) {
    return RunLocalSealDialog(owner, *crypto, settings);
  };
  // The seal server's clients are connected here once they are part of the system; until
  // then the server source delivers nothing and says so.
  services.server_seal_data = [](HWND owner, const std::string&, SealSettings&) {
    platform::Current().windows->MessageBox(
        owner, resources::LoadString(resources::IDS_GET_SEAL_FAILED),
        resources::LoadString(resources::IDS_CAPTION_ERROR), MB_OK | MB_ICONERROR);
    return false;
  };
  services.fingerprint_data = [](int, const SealSettings&, const std::string&) {
    return std::string();
  };
  services.verify_fingerprint = [](HWND, const std::string&, const std::string&) { return false; };
  // The record carries no page mask of its own: the sheet shows its first three pages.
  services.property_sheet = [](HWND owner, const SealSettingsContext& context,
                               const std::string& reason_list, SealSettings& settings) {
    return RunSealPropertySheet(owner, 0, context, reason_list, settings);
  };
  services.encrypt_text = [crypto](const std::string& plain) {
    return crypto->EncryptToText(crypto::SystemKey(), plain).value_or(std::string());
  };
  services.decrypt_text = [crypto](const std::string& cipher) {
    return crypto->DecryptText(crypto::SystemKey(), cipher).value_or(std::string());
  };
  return services;
}

} // namespace veq::dialogs
