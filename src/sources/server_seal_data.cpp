/*
 * Turns the server's seal text into a ServerSealData: a marker, a time, a count, then nine fields
 * per seal. Fields keeps only pieces that a separator closes, so a trailing piece never counts
 * toward the exact field total that ParseServerSealData demands.
 */
#include "src/sources/server_seal_data.h"

#include "src/entity/entity_text.h"

#include <cstdlib>

namespace veq::sources {

namespace {

// The fields of the text, each one that a separator follows; a trailing piece is not one.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  const std::string separator(entity::kEntitySeparator);
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    fields.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  return fields;
}

} // namespace

std::optional<ServerSealData> ParseServerSealData(const std::string& text) {
  constexpr std::size_t kFieldsPerSeal = 9;
  constexpr long kMostSeals = 64;
  const std::vector<std::string> fields = Fields(text);
  if (fields.size() < 3 || fields[0] != kServerSealDataMarker)
    return std::nullopt;
  // strtol gives 0 for a non-numeric count, so such a text passes only if it has exactly three
  // fields.
  const long count = std::strtol(fields[2].c_str(), nullptr, 10);
  // Example: a count of 2 needs exactly 3 + 2 * 9 = 21 fields; a count above 64 is refused
  // whatever the field count.
  if (count < 0 || count > kMostSeals ||
      fields.size() != 3 + static_cast<std::size_t>(count) * kFieldsPerSeal)
    return std::nullopt;
  ServerSealData data;
  data.time = std::strtoll(fields[1].c_str(), nullptr, 10);
  for (long i = 0; i < count; ++i) {
    // Points at the first of this seal's nine fields, which fill ServerSeal in declaration order.
    const std::string* f = &fields[3 + static_cast<std::size_t>(i) * kFieldsPerSeal];
    data.seals.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
  }
  return data;
}

} // namespace veq::sources
