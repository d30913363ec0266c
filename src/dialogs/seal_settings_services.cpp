/*
 * Builds the default table of service functions for the seal settings dialog. Each function is a
 * lambda that reaches a real source: the electronic key, the system certificate store, the local
 * seal dialog, the seal server client, the fingerprint reader and dialog, the property sheet, and
 * text encryption under the system key. One crypto library is made per table and captured by value
 * as a shared pointer by the lambdas that need it, so it lives as long as any copy of the table.
 * Fetched data is written into the caller's SealSettings in place, and a failure is reported as
 * false or as an empty string.
 */
#include "src/dialogs/seal_settings_services.h"

#include "platform/platform.h"
#include "platform/ui/window_manager.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/key_seal_data.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/fingerprint_dialog.h"
#include "src/dialogs/local_seal_dialog.h"
#include "src/dialogs/seal_choice_dialog.h"
#include "src/dialogs/seal_property_sheet.h"
#include "src/resources/strings.h"
#include "src/sources/fingerprint_data.h"
#include "src/sources/server_data.h"
#include "src/sources/server_seal_data.h"

#include <memory>

namespace veq::dialogs {

// The table is returned by value; each copy's lambdas share the same crypto library object.
SealSettingsServices DefaultSealSettingsServices() {
  // One crypto library for the dialog's whole run.
  auto crypto = std::make_shared<crypto::CryptoLibrary>();
  SealSettingsServices services;
  // Opens the key with the pseudo password, flags 0 and automatic key selection. If the key cannot
  // be opened, an empty string is returned, which callers read as "lists nothing". Close is
  // reached only after a successful open.
  services.key_cert_names = [crypto] {
    crypto::ElectronicKey key(*crypto);
    if (!key.Open(crypto::PseudoPassword(), 0, crypto::kKeyAutomatic))
      return std::string();
    std::string names = key.ListCertNames();
    key.Close();
    return names;
  };
  // An Open failure on the "MY" store gives the same empty result as a store with no certificates.
  services.local_cert_names = [crypto] {
    crypto::ExpectedSigner signer;
    crypto::SystemCertStore store(signer, *crypto);
    return store.Open("MY") ? store.ListCertNames() : std::string();
  };
  services.key_seal_data = [crypto](HWND owner, const std::string& password,
                                    SealSettings& settings) {
    crypto::KeySealData data(*crypto);
    data.set_owner(owner);
    // The key's seal data and certificate are judged at the seal server's time when there is
    // one (0: the local clock).
    const std::int64_t moment = sources::CGetESealServerData().GetServerTime();
    // On a failed load the function returns before any member of settings is touched.
    if (!data.LoadSealDataFromKey(password, settings.user_name, moment, true, true, true))
      return false;
    // Slots 1 to 7 land in the same seven settings members, in the same order, that the server
    // path fills from its chosen seal.
    settings.seal_image = data.slot(1);
    settings.sign_image = data.slot(2);
    settings.cert_data = data.slot(3);
    settings.watermark1 = data.slot(4);
    settings.watermark2 = data.slot(5);
    settings.watermark3 = data.slot(6);
    settings.sign_data = data.slot(7);
    // Organisation and department overwrite only when the key supplies them, so values already in
    // settings survive a key that has none.
    if (!data.organisation().empty())
      settings.user_org = data.organisation();
    if (!data.department().empty())
      settings.user_dept = data.department();
    return true;
  };
  services.local_seal_data = [crypto](HWND owner, SealSettings& settings) {
    return RunLocalSealDialog(owner, *crypto, settings);
  };
  // The server source delivers what the key path does: the seven texts, the extra text and
  // a sealing time; with several seals the user picks one.
  services.server_seal_data = [](HWND owner, const std::string& password, SealSettings& settings) {
    // A fresh client is made for each call, so the error text shown below belongs to this request
    // alone.
    sources::CGetESealServerData client;
    const std::optional<sources::ServerSealData> data = sources::ParseServerSealData(
        client.GetSealData(settings.seal_server, settings.user_name, password));
    // A response that fails to parse and one with no seals are treated alike. The client's own
    // error text is preferred over the generic resource string.
    if (!data || data->seals.empty()) {
      const std::string message = client.error().empty()
                                      ? resources::LoadString(resources::IDS_GET_SEAL_FAILED)
                                      : client.error();
      platform::Current().windows->MessageBox(owner, message,
                                              resources::LoadString(resources::IDS_CAPTION_ERROR),
                                              MB_OK | MB_ICONERROR);
      return false;
    }
    // With one seal it is taken without a dialog. With three, a choice of 2 selects seals[2],
    // while a cancelled choice, -1 or 3 returns false and leaves settings unchanged.
    std::size_t chosen = 0;
    if (data->seals.size() > 1) {
      std::vector<std::string> names;
      for (const sources::ServerSeal& seal : data->seals)
        names.push_back(seal.name);
      const std::optional<int> choice = ChooseSeal(owner, names);
      if (!choice || *choice < 0 || static_cast<std::size_t>(*choice) >= names.size())
        return false;
      chosen = static_cast<std::size_t>(*choice);
    }
    const sources::ServerSeal& seal = data->seals[chosen];
    settings.seal_image = seal.seal_image;
    settings.sign_image = seal.signature;
    settings.cert_data = seal.certificate;
    settings.watermark1 = seal.watermark1;
    settings.watermark2 = seal.watermark2;
    settings.watermark3 = seal.watermark3;
    settings.sign_data = seal.sign_data;
    // Only this path fills source_extra and seal_time. The time comes from the whole response, not
    // from the chosen seal.
    settings.source_extra = seal.extra;
    settings.seal_time = data->time;
    return true;
  };
  services.fingerprint_data = [](int source, const SealSettings& settings,
                                 const std::string& password) {
    return sources::ReadFingerprintData(source, settings.seal_server, settings.user_name, password);
  };
  services.verify_fingerprint = [](HWND owner, const std::string& user, const std::string& data) {
    return VerifyFingerprint(owner, user, data);
  };
  // The sheet shows the pages of the record's page mask.
  services.property_sheet = [](HWND owner, const SealSettingsContext& context,
                               const std::string& reason_list, SealSettings& settings) {
    // The sheet receives the record's page mask narrowed to int.
    return RunSealPropertySheet(owner, static_cast<int>(settings.page_mask), context, reason_list,
                                settings);
  };
  services.encrypt_text = [crypto](const std::string& plain) {
    // An empty optional from the library becomes an empty string, indistinguishable from
    // encrypting or decrypting empty text.
    return crypto->EncryptToText(crypto::SystemKey(), plain).value_or(std::string());
  };
  services.decrypt_text = [crypto](const std::string& cipher) {
    return crypto->DecryptText(crypto::SystemKey(), cipher).value_or(std::string());
  };
  return services;
}

} // namespace veq::dialogs
