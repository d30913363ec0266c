// Issuing MWKey devices through the device library's exports: the vendor's calls to read a key
// and our personalisation calls to write one.
#pragma once

#include "host/keys/issued_key.h"
#include "platform/mwkey/mwkey_admin.h"
#include "platform/wintypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::platform {
class Modules;
}

namespace veq::keys {

class MwkeyIssuing {
public:
  // Loads the library through the Platform's modules from `module_path`.
  explicit MwkeyIssuing(const std::string& module_path);
  ~MwkeyIssuing();
  MwkeyIssuing(const MwkeyIssuing&) = delete;
  MwkeyIssuing& operator=(const MwkeyIssuing&) = delete;

  bool IsLoaded() const { return loaded_; }
  const std::string& LastError() const { return error_; }

  bool List(std::vector<KeySummary>* keys);
  // A blank device; device nullopt takes the lowest free number.
  bool Create(std::optional<int> device, const std::string& label, const std::string& pin,
              const std::string& so_pin, int* created, std::string* key_id);
  // The device connected with its PIN presented; nullptr with LastError() set.
  std::unique_ptr<IssuedKey> Open(int device, const std::string& pin);

  // The library's functions, resolved by name.
  struct Functions {
    decltype(&::XC_GetDevState) get_dev_state = nullptr;
    decltype(&::XC_ConnectEkey) connect = nullptr;
    decltype(&::XC_DisconnectEkey) disconnect = nullptr;
    decltype(&::XC_SetEkeyParam) set_param = nullptr;
    decltype(&::XC_GetEkeyParam) get_param = nullptr;
    decltype(&::XC_SetCurContainer) set_container = nullptr;
    decltype(&::XC_ReadCert) read_cert = nullptr;
    decltype(&::XC_CreateUserFile) open_file = nullptr;
    decltype(&::XC_ReadUserFile) read_file = nullptr;
    decltype(&::XC_Personalise_CreateDevice) create_device = nullptr;
    decltype(&::XC_Personalise_PutCertificate) put_certificate = nullptr;
    decltype(&::XC_Personalise_WriteUserFile) write_file = nullptr;
    decltype(&::XC_Personalise_DeleteUserFile) delete_file = nullptr;
  };

private:
  bool Summarise(int device, KeySummary* summary);

  platform::Modules* modules_ = nullptr;
  HMODULE module_ = nullptr;
  bool loaded_ = false;
  Functions xc_;
  std::string error_;
};

// The device library's error code in words.
std::string MwkeyErrorText(int code);

} // namespace veq::keys
