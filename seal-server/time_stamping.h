// The server as an RFC 3161 time-stamp authority. `init` makes the authority's credentials
// once, below the data folder: a small certificate authority of its own (tsa/ca.pem, the
// anchor a site trusts) and the signing certificate it issues (tsa/tsa.pem, critical extended
// key usage timeStamping) with its key (tsa/tsa-key.pem, readable by the owner only).
// `serve` answers POST /tsa (application/timestamp-query) with a timestamp-reply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace veqserver {

std::string TsaCaPath(const std::string& data_dir);
std::string TsaCertificatePath(const std::string& data_dir);
std::string TsaKeyPath(const std::string& data_dir);

// Makes the credentials when the folder holds none yet; true when they are there.
bool EnsureTsaCredentials(const std::string& data_dir, std::string& error);

class TimeStampAuthority {
public:
  TimeStampAuthority();
  ~TimeStampAuthority();
  TimeStampAuthority(const TimeStampAuthority&) = delete;
  TimeStampAuthority& operator=(const TimeStampAuthority&) = delete;

  // Reads the credentials `init` made; false with `error` when they are missing or broken.
  bool Load(const std::string& data_dir, std::string& error);
  bool Loaded() const;
  // The DER reply to a DER query: granted with a token of the current time, or a rejection
  // reply for a query that is malformed or asks for what we do not offer. Empty only when no
  // reply at all can be made.
  std::string Answer(const std::string& query_der);

private:
  struct Credentials;
  std::unique_ptr<Credentials> credentials_;
};

} // namespace veqserver
