/*
 * Describes and encodes the seal data stored in a key's files. The file indexes come in a fixed
 * listing order with a name for each, the descriptor text is built as eight fields each closed by
 * the signing library's field separator and split back the same way, and validity times typed by a
 * person are turned into seconds.
 */
#include "host/keys/seal_descriptor.h"

#include "src/crypto/signing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

namespace veq::keys {

// Listing order, not index order: 0, 1, 4, 5, 2, 3, 10.
const std::vector<int>& SealDataFiles() {
  static const std::vector<int> files = {kDescriptorFile, kFirstSealFile, kSecondSealFile,
                                         kThirdSealFile,  kSignatureFile, kWatermarkFile,
                                         kFingerprintFile};
  return files;
}

std::string SealFileDescription(int index) {
  static const std::map<int, std::string> names = {
      {kDescriptorFile, "seal data descriptor"}, {kFirstSealFile, "first seal image"},
      {kSignatureFile, "handwritten signature"}, {kWatermarkFile, "watermark image"},
      {kSecondSealFile, "second seal image"},    {kThirdSealFile, "third seal image"},
      {kFingerprintFile, "fingerprint data"},
  };
  auto found = names.find(index);
  // Indexes without a name fall back to their number, so 7 gives "key file 7".
  return found == names.end() ? "key file " + std::to_string(index) : found->second;
}

std::string FormatDescriptor(const SealDescriptor& d) {
  std::string text;
  // Eight fields; the third is always "1" and the times are written as decimal seconds, so
  // valid_from 0 becomes "0".
  for (const std::string& field :
       {crypto::PassRecordMarker(), d.key_id, std::string("1"), d.users,
        std::to_string(d.valid_from), std::to_string(d.valid_to), d.flag, d.reserved})
    text += field + crypto::kFieldSeparator;
  return text;
}

// Pieces between separators are kept, empty ones included: with separator S, "aSSbSc" gives "a",
// "", "b", and the trailing "c" is dropped. Empty text gives no fields.
std::vector<std::string> DescriptorFields(const std::string& text) {
  const std::string separator = crypto::kFieldSeparator;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
       start = end + separator.size())
    fields.push_back(text.substr(start, end - start));
  return fields;
}

std::optional<std::int64_t> ParseMoment(const std::string& text) {
  // All digits is taken as seconds as given; a value too large for long long sets errno and is
  // refused.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    errno = 0;
    long long seconds = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0)
      return std::nullopt;
    return seconds;
  }
  std::tm parts{};
  char rest = 0;
  // The trailing %c catches anything after the seconds; such text reads 7 fields and matches
  // neither form below.
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon,
                      &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &rest);
  // The lengths require every number at full width: a one-digit month or day makes the text
  // shorter than 10 or 19 and it is refused.
  const bool date_only = n == 3 && text.size() == 10;
  const bool date_time = n == 6 && text.size() == 19;
  if (!date_only && !date_time)
    return std::nullopt;
  // Seconds up to 60 are allowed for a leap second; hour, minute and second need no lower check
  // since the format reads no sign.
  if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
      parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60)
    return std::nullopt;
  // Kept to compare against mktime's result, in the 1-based month the person typed.
  const std::tm asked = parts;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // The library decides whether daylight saving applies to that local time.
  parts.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&parts);
  // mktime moves an impossible day ("02-30") to another: refuse it instead.
  if (seconds == static_cast<std::time_t>(-1) || parts.tm_mday != asked.tm_mday ||
      parts.tm_mon != asked.tm_mon - 1)
    return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

} // namespace veq::keys
