// The seal data descriptor an issuer writes as key file 0, and the key files of seal data.
// The descriptor is ANSI (GBK) text: marker, key id, "1", permitted users, start and end of
// validity (seconds since 1970 UTC), flag and a reserved field, each followed by the field
// separator, so the sealing system reads it back field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veq::keys {

// Key file indexes of seal data.
inline constexpr int kDescriptorFile = 0;
inline constexpr int kFirstSealFile = 1;
inline constexpr int kSignatureFile = 2;
inline constexpr int kWatermarkFile = 3;
inline constexpr int kSecondSealFile = 4;
inline constexpr int kThirdSealFile = 5;
inline constexpr int kFingerprintFile = 10;

// Every seal data file in the order an issuer lists them.
const std::vector<int>& SealDataFiles();
// What a key file holds, in words ("first seal image").
std::string SealFileDescription(int index);

struct SealDescriptor {
  std::string key_id;
  std::string users = "ALL"; // ANSI: "ALL" or names
  std::int64_t valid_from = 0;
  std::int64_t valid_to = 0;
  std::string flag = "0";
  std::string reserved = "0";
};

// The descriptor text (ANSI).
std::string FormatDescriptor(const SealDescriptor& descriptor);

// The fields of a descriptor text as they stand (a trailing piece without a separator is left
// out, as the reader leaves it).
std::vector<std::string> DescriptorFields(const std::string& text);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" (local time) or a decimal count of seconds since 1970.
std::optional<std::int64_t> ParseMoment(const std::string& text);

} // namespace veq::keys
