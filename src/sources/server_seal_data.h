// The server source's seal data as the management client hands it over: a marker, the sealing
// time, the number of seals, then nine fields per seal, each field followed by the entity
// separator. Texts are ANSI (GBK); the data fields are the crypto library's texts (an ink
// signature is the ink text itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veq::sources {

inline constexpr const char* kServerSealDataMarker = "VEQESealServerData";

struct ServerSeal {
  std::string name;
  std::string seal_image;
  std::string signature;
  std::string watermark1, watermark2, watermark3;
  std::string certificate;
  std::string sign_data;
  std::string extra;
};

struct ServerSealData {
  std::int64_t time = 0; // seconds since 1970, 0 when the server gave none
  std::vector<ServerSeal> seals;
};

// The seal data of a text; nothing when the marker is wrong or the fields do not add up to the
// count it announces.
std::optional<ServerSealData> ParseServerSealData(const std::string& text);

} // namespace veq::sources
