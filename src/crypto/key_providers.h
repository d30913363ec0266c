// The two providers behind ElectronicKey. Each loads its library by name on first use and
// works on the key's fields; private to src/crypto.
#pragma once

#include "src/crypto/electronic_key.h"

#include <optional>
#include <string>

namespace veq::crypto {

class KeyProvider {
public:
  virtual ~KeyProvider() = default;
  // The fields are cleared and filled here; 1 opened, 0 with the message set.
  virtual int Open(const std::string& password, int device) = 0;
  // Ends the connection or session; the handle is known to be non-zero.
  virtual void Close() = 0;
  virtual std::string ListCertNames() = 0;
  virtual std::string FindCert(const std::string& common_name) = 0;
  virtual int FileSize(int file_index, DWORD& size) = 0;
  // Key file `file_index`, decrypted. `to_path` chooses the messages of ReadFileToPath.
  virtual std::optional<std::string> ReadFile(int file_index, bool to_path) = 0;
  // "…：写文件失败！" of this provider, ANSI.
  virtual std::string WriteFileFailed() = 0;
  virtual std::string NotOpen() = 0;
  // The PKCS#1 v1.5 signature over `digest_info` by the selected certificate's private key on
  // the key; nothing when the key holds none that this session may use.
  virtual std::optional<std::string> SignDigestInfo(const std::string& digest_info) = 0;
};

std::unique_ptr<KeyProvider> MakeMwkeyProvider(KeyState& state, CryptoLibrary& crypto);
std::unique_ptr<KeyProvider> MakeEpassProvider(KeyState& state, CryptoLibrary& crypto,
                                               const std::optional<unsigned long>& slot);

} // namespace veq::crypto
