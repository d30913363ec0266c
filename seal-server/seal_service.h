// The seal server's answers, apart from HTTP: each request body in, a status and a body out.
// PROTOCOL.md is the contract; this is the only place that knows it.
#pragma once

#include "seal-server/store.h"
#include "seal-server/time_stamping.h"

#include <cstdint>
#include <string>

namespace veqserver {

struct ServiceOptions {
  std::string data_dir;      // uploads are stored below it
  std::string key_secret;    // opens the seals' private keys
  int64_t lockout_after = 5; // wrong passwords in a row that lock a user
  int64_t lockout_seconds = 900;
  int64_t delay_step_ms = 200; // each wrong password answers this much slower than the last
  int64_t max_delay_ms = 2000;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// Setting names kept in the database.
inline constexpr const char* kAccessCodeSetting = "access_code_sha256";
inline constexpr const char* kUploadFlagSetting = "upload_flag";
inline constexpr const char* kDefaultAccessCode = "8302617";
// A seal statement is a few hundred bytes per part of a document; more is no statement.
inline constexpr size_t kMaxStatementBytes = 4u << 20;

class SealService {
public:
  SealService(Store& store, ServiceOptions options) : store_(store), options_(std::move(options)) {}

  // GET /time: the server's local time, "YYYY-MM-DD HH:MM:SS".
  Response Time();
  // POST /api/...: `path` as requested, `peer` the client's address for the audit log.
  Response Post(const std::string& path, const std::string& body, const std::string& peer);
  // POST /tsa: an RFC 3161 query in, the reply out (404 when the server is no authority).
  Response TimeStamp(const std::string& content_type, const std::string& body);
  // The authority that answers /tsa; none: the server is no time-stamp authority.
  void SetTimeStampAuthority(TimeStampAuthority* authority) { tsa_ = authority; }

private:
  enum class Login { kOk, kUnknownUser, kWrongPassword, kLocked, kFailed };
  struct LoginResult {
    Login outcome = Login::kFailed;
    User user;
    int64_t retry_after = 0;
  };

  LoginResult CheckLogin(const std::string& event, const std::string& name,
                         const std::string& password, const std::string& peer);
  Response CheckUser(const std::string& name, const std::string& password, const std::string& peer);
  Response Fingerprint(const std::string& name, const std::string& password,
                       const std::string& peer);
  Response UploadFlag(const std::string& peer);
  Response SealData(const std::string& name, const std::string& password, const std::string& peer);
  Response SignStatement(const std::string& name, const std::string& password,
                         const std::string& certificate_base64, const std::string& statement_base64,
                         const std::string& peer);
  Response StoreUpload(const LoginResult& login, const std::string& status, const std::string& flag,
                       const std::string& file_name, const std::string& content_base64,
                       const std::string& peer);

  bool AccessCodeMatches(const std::string& code);
  void Audit(const std::string& event, const std::string& user, const std::string& outcome,
             const std::string& detail, const std::string& peer);
  // The answer to a login that did not pass: locked (429), store failure (500), else 401.
  Response Refused(const LoginResult& login);

  Store& store_;
  ServiceOptions options_;
  TimeStampAuthority* tsa_ = nullptr;
};

// {"error": text} with the status.
Response ErrorResponse(int status, const std::string& text);

} // namespace veqserver
