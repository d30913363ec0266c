// A user's fingerprint data, from one of three sources: the seal server, the electronic key
// or a local file. The data is opaque: only the fingerprint control and the servers read it.
#pragma once

#include <cstdint>
#include <string>

namespace veq::sources {

// The fingerprint source indexes of the asking dialog.
inline constexpr int kFingerprintFromServer = 0;
inline constexpr int kFingerprintFromKey = 1;
inline constexpr int kFingerprintFromFile = 2;

// The electronic key as the fingerprint read needs it: opened with the user's password, its
// seal data validated for the user at a moment, one of its files read as text, closed.
class FingerprintKey {
public:
  virtual ~FingerprintKey() = default;
  virtual int Open(const std::string& password) = 0;
  // 1 when the key's seal data is valid for the user at `moment` (0: the local clock).
  virtual int ValidateSealData(const std::string& user, std::int64_t moment) = 0;
  virtual std::string ReadFileText(int file_number) = 0;
  virtual void Close() = 0;
};

// The key file that holds the fingerprint data.
inline constexpr int kFingerprintKeyFile = 10;

// "FingerprintFile" of the machine product key (ANSI path), else MyFinger.txt in the home
// folder.
std::string FingerprintFilePath();

// The user's fingerprint data from `source`; empty when there is none. The key source reads
// `key`, or without one the key that is plugged in.
std::string ReadFingerprintData(int source, const std::string& server, const std::string& user,
                                const std::string& password, FingerprintKey* key = nullptr);

} // namespace veq::sources
