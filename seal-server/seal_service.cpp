/*
 * Implements the seal server's HTTP handlers over store_. Post accepts only a fixed set of JSON
 * POST paths and checks the access code before anything else, then dispatches. Every user-gated
 * route passes through CheckLogin, which applies lockout, growing delays after wrong passwords,
 * and audit entries; Refused turns its failure outcomes into status codes. Seal data and statement
 * signing use the seal keys through seal_crypto with options_.key_secret. Uploads are written
 * under options_.data_dir and then recorded in the store, and the file is removed if recording
 * fails. Time returns the server clock, and TimeStamp forwards to tsa_.
 */
#include "seal-server/seal_service.h"

#include "seal-server/files.h"
#include "seal-server/seal_crypto.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

namespace veqserver {
namespace {

using Json = nlohmann::json;

// Whole seconds since the epoch; lockouts, seal lookups and upload names all use this scale.
int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The dump is compact with non-ASCII kept as is; invalid UTF-8 in any string becomes U+FFFD
// instead of throwing, so binary or GBK text in a field cannot abort a reply.
Response JsonResponse(const Json& body, int status = 200) {
  Response response;
  response.status = status;
  response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return response;
}

// A field of the request as text: strings as they are, numbers in decimal (a client may send
// the flag as a number); absent or anything else gives false.
bool TextField(const Json& request, const char* name, std::string& value) {
  const auto it = request.find(name);
  if (it == request.end())
    return false;
  if (it->is_string()) {
    value = it->get<std::string>();
    return true;
  }
  // Only integers are accepted as numbers; floats, booleans and null give false and leave `value`
  // untouched.
  if (it->is_number_integer()) {
    value = std::to_string(it->get<int64_t>());
    return true;
  }
  return false;
}

// The stored name keeps only a short alphanumeric extension of the client's file name; the rest
// of the client's name never reaches a path.
std::string StoredExtension(const std::string& file_name) {
  const size_t dot = file_name.find_last_of('.');
  // For example, "scan.PDF" gives ".pdf" and "a.tar.gz" gives ".gz"; "report", "x." and an
  // extension of more than eight characters give "".
  if (dot == std::string::npos || file_name.size() - dot - 1 > 8 || dot + 1 == file_name.size())
    return {};
  std::string extension = ".";
  for (size_t i = dot + 1; i < file_name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(file_name[i]);
    // Any non-alphanumeric character drops the whole extension rather than just that character.
    if (!std::isalnum(c))
      return {};
    extension += static_cast<char>(std::tolower(c));
  }
  return extension;
}

// Emits two lowercase hex characters per byte, so eight random bytes become sixteen characters.
std::string HexOf(const std::string& bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

} // namespace

Response ErrorResponse(int status, const std::string& text) {
  return JsonResponse(Json{{"error", text}}, status);
}

// Formats the server's local time to the second; localtime_r avoids the shared buffer of
// localtime.
Response SealService::Time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  Response response;
  response.content_type = "text/plain; charset=utf-8";
  response.body = text;
  return response;
}

Response SealService::Post(const std::string& path, const std::string& body,
                           const std::string& peer) {
  // Unknown paths get 404 before parsing or the access check, so they are never audited.
  static const char* const kPaths[] = {"/api/check-user", "/api/fingerprint",
                                       "/api/upload",     "/api/upload-flag",
                                       "/api/seal-data",  "/api/sign-statement"};
  if (std::find(std::begin(kPaths), std::end(kPaths), path) == std::end(kPaths))
    return ErrorResponse(404, "no such page");
  // Parsing with exceptions off marks a bad body as discarded instead of throwing.
  const Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return ErrorResponse(400, "the request body is not a JSON object");
  std::string access_code;
  if (!TextField(request, "access_code", access_code) || !AccessCodeMatches(access_code)) {
    // The audit event is the path without its "/api/" prefix, e.g. "check-user".
    Audit(path.substr(5), "", "bad-access-code", "", peer);
    return ErrorResponse(403, "access code mismatch");
  }
  // The upload flag needs only the access code, not a user login.
  if (path == "/api/upload-flag")
    return UploadFlag(peer);

  std::string user, password;
  if (!TextField(request, "user", user) || !TextField(request, "password", password))
    return ErrorResponse(400, "user and password are required");
  if (path == "/api/check-user")
    return CheckUser(user, password, peer);
  if (path == "/api/fingerprint")
    return Fingerprint(user, password, peer);
  if (path == "/api/seal-data")
    return SealData(user, password, peer);
  if (path == "/api/sign-statement") {
    std::string certificate, statement;
    if (!TextField(request, "certificate", certificate) ||
        !TextField(request, "statement", statement))
      return ErrorResponse(400, "certificate and statement are required");
    return SignStatement(user, password, certificate, statement, peer);
  }
  if (path == "/api/upload") {
    std::string status, flag, file_name, content;
    if (!TextField(request, "status", status) || !TextField(request, "flag", flag) ||
        !TextField(request, "file_name", file_name) ||
        !TextField(request, "content_base64", content))
      return ErrorResponse(400, "status, flag, file_name and content_base64 are required");
    // The login is checked here, so StoreUpload receives an already accepted user.
    const LoginResult login = CheckLogin("upload", user, password, peer);
    if (login.outcome != Login::kOk)
      return Refused(login);
    return StoreUpload(login, status, flag, file_name, content, peer);
  }
  return ErrorResponse(404, "no such page");
}

Response SealService::TimeStamp(const std::string& content_type, const std::string& body) {
  // tsa_ may be null, and a loaded TSA that returns an empty reply is treated as failure.
  if (!tsa_ || !tsa_->Loaded())
    return ErrorResponse(404, "this server is no time-stamp authority");
  // rfind from position 0 is a prefix test, so parameters after the media type are still accepted.
  if (content_type.rfind("application/timestamp-query", 0) != 0)
    return ErrorResponse(415, "the body must be an application/timestamp-query");
  const std::string reply = tsa_->Answer(body);
  if (reply.empty())
    return ErrorResponse(500, "no time-stamp reply can be made");
  Response response;
  response.content_type = "application/timestamp-reply";
  response.body = reply;
  return response;
}

// A store error fails closed. An unset setting falls back to the hash of kDefaultAccessCode. The
// stored value is a hex SHA-256, and hashing the given code first makes both sides equal in length
// for the constant-time compare.
bool SealService::AccessCodeMatches(const std::string& code) {
  std::string stored;
  bool found = false;
  if (!store_.GetSetting(kAccessCodeSetting, stored, found))
    return false;
  if (!found)
    stored = Sha256Hex(kDefaultAccessCode);
  return SameBytes(Sha256Hex(code), stored);
}

void SealService::Audit(const std::string& event, const std::string& user,
                        const std::string& outcome, const std::string& detail,
                        const std::string& peer) {
  AuditEntry entry;
  entry.event = event;
  entry.user_name = user;
  entry.outcome = outcome;
  entry.detail = detail;
  entry.peer = peer;
  store_.Audit(entry);
}

// Returns the result unchanged from its default state on store errors. Successful logins are not
// audited here; callers write their own "ok" entry.
SealService::LoginResult SealService::CheckLogin(const std::string& event, const std::string& name,
                                                 const std::string& password,
                                                 const std::string& peer) {
  LoginResult result;
  std::optional<User> user;
  if (!store_.FindUser(name, user)) {
    Audit(event, name, "store-error", store_.error(), peer);
    return result;
  }
  if (!user) {
    // Runs a full Argon2 verify anyway, so an unknown name takes as long as a wrong password.
    SpendPasswordCheckTime(password);
    Audit(event, name, "unknown-user", "", peer);
    result.outcome = Login::kUnknownUser;
    return result;
  }
  result.user = *user;
  const int64_t now = Now();
  // A locked account is refused before the password is checked, so even the right password waits
  // out the lockout.
  if (user->locked_until > now) {
    result.outcome = Login::kLocked;
    result.retry_after = user->locked_until - now;
    Audit(event, name, "locked", "", peer);
    return result;
  }
  if (PasswordMatches(user->password_hash, password)) {
    store_.ClearFailedLogins(user->id);
    result.outcome = Login::kOk;
    return result;
  }
  // The store reports the number of consecutive failures in `failures`, which drives the lock and
  // delay below.
  int64_t failures = 0;
  if (!store_.CountFailedLogin(user->id, failures)) {
    Audit(event, name, "store-error", store_.error(), peer);
    return result;
  }
  // For example, with lockout_after 5, the fifth wrong password in a row locks the user, and
  // retry_after reports the full lockout_seconds.
  if (failures >= options_.lockout_after) {
    store_.LockUser(user->id, now + options_.lockout_seconds);
    Audit(event, name, "locked-now",
          std::to_string(failures) + " wrong passwords; locked for " +
              std::to_string(options_.lockout_seconds) + " s",
          peer);
    result.outcome = Login::kLocked;
    result.retry_after = options_.lockout_seconds;
    return result;
  }
  Audit(event, name, "wrong-password", std::to_string(failures) + " in a row", peer);
  // The delay grows linearly and is capped, e.g. a 500 ms step and 3 failures give 1500 ms unless
  // max_delay_ms is lower; the sleep holds this request's thread.
  const int64_t delay = std::min(options_.max_delay_ms, options_.delay_step_ms * failures);
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  result.outcome = Login::kWrongPassword;
  return result;
}

// An unknown user and a wrong password share one 401 reply, so the response does not reveal which
// one occurred.
Response SealService::Refused(const LoginResult& login) {
  switch (login.outcome) {
  case Login::kLocked:
    return JsonResponse(Json{{"error", "locked"}, {"retry_after", login.retry_after}}, 429);
  case Login::kFailed:
    return ErrorResponse(500, "the user store is not available");
  default:
    return ErrorResponse(401, "unknown user or wrong password");
  }
}

// An unknown user or wrong password gets 200 with an empty ident instead of 401; only lockout and
// store failure are refused.
Response SealService::CheckUser(const std::string& name, const std::string& password,
                                const std::string& peer) {
  const LoginResult login = CheckLogin("check-user", name, password, peer);
  if (login.outcome == Login::kLocked || login.outcome == Login::kFailed)
    return Refused(login);
  if (login.outcome != Login::kOk)
    return JsonResponse(Json{{"ident", ""}});
  Audit("check-user", name, "ok", "", peer);
  return JsonResponse(Json{{"ident", login.user.ident}});
}

// Same pattern as CheckUser: failed credentials give an empty fingerprint; the audit records only
// whether a fingerprint existed.
Response SealService::Fingerprint(const std::string& name, const std::string& password,
                                  const std::string& peer) {
  const LoginResult login = CheckLogin("fingerprint", name, password, peer);
  if (login.outcome == Login::kLocked || login.outcome == Login::kFailed)
    return Refused(login);
  if (login.outcome != Login::kOk)
    return JsonResponse(Json{{"fingerprint", ""}});
  Audit("fingerprint", name, "ok", login.user.fingerprint.empty() ? "none" : "delivered", peer);
  return JsonResponse(Json{{"fingerprint", login.user.fingerprint}});
}

// Only the exact value "1" enables uploads, and a missing setting reads as 0.
Response SealService::UploadFlag(const std::string& peer) {
  std::string flag;
  bool found = false;
  if (!store_.GetSetting(kUploadFlagSetting, flag, found))
    return ErrorResponse(500, "the settings are not available");
  Audit("upload-flag", "", "ok", found ? flag : "0", peer);
  return JsonResponse(Json{{"upload", found && flag == "1" ? 1 : 0}});
}

Response SealService::SealData(const std::string& name, const std::string& password,
                               const std::string& peer) {
  const LoginResult login = CheckLogin("seal-data", name, password, peer);
  if (login.outcome != Login::kOk)
    return Refused(login);
  const int64_t now = Now();
  std::vector<Seal> seals;
  // The store is asked for this user's seals at `now`, the same time returned in the reply.
  if (!store_.SealsOfUser(login.user.id, now, seals)) {
    Audit("seal-data", name, "store-error", store_.error(), peer);
    return ErrorResponse(500, "the seal store is not available");
  }
  Json list = Json::array();
  std::string delivered;
  for (const Seal& seal : seals) {
    std::string sign_data;
    // A seal without a key or certificate is still listed, with an empty sign_data.
    if (!seal.encrypted_key.empty() && !seal.certificate.empty()) {
      std::string error;
      if (!SignWithSealKey(seal.certificate, seal.encrypted_key, options_.key_secret, sign_data,
                           error)) {
        // A seal delivered without its signature would pass for one that has none.
        Audit("seal-data", name, "sign-error", seal.name + ": " + error, peer);
        return ErrorResponse(500, "the seal's signature cannot be made");
      }
    }
    // Binary fields go out Base64-encoded; `extra` is passed through as stored.
    list.push_back(Json{{"name", seal.name},
                        {"seal_image", Base64Encode(seal.image)},
                        {"signature", Base64Encode(seal.signature)},
                        {"signature_is_ink", seal.signature_is_ink},
                        {"watermark", Base64Encode(seal.watermark)},
                        {"certificate", Base64Encode(seal.certificate)},
                        {"sign_data", Base64Encode(sign_data)},
                        {"extra", seal.extra}});
    delivered += (delivered.empty() ? "" : ", ") + std::to_string(seal.id) + " " + seal.name;
  }
  Audit("seal-data", name, "ok", "seals: " + (delivered.empty() ? "none" : delivered), peer);
  return JsonResponse(Json{{"time", now}, {"seals", list}});
}

// Input is decoded and size-checked before CheckLogin, so a malformed request never counts as a
// failed login.
Response SealService::SignStatement(const std::string& name, const std::string& password,
                                    const std::string& certificate_base64,
                                    const std::string& statement_base64, const std::string& peer) {
  std::string certificate, statement;
  if (!Base64Decode(certificate_base64, certificate) || certificate.empty() ||
      !Base64Decode(statement_base64, statement) || statement.empty() ||
      statement.size() > kMaxStatementBytes)
    return ErrorResponse(400, "certificate and statement must be Base64");
  const LoginResult login = CheckLogin("sign-statement", name, password, peer);
  if (login.outcome != Login::kOk)
    return Refused(login);
  std::vector<Seal> seals;
  if (!store_.SealsOfUser(login.user.id, Now(), seals)) {
    Audit("sign-statement", name, "store-error", store_.error(), peer);
    return ErrorResponse(500, "the seal store is not available");
  }
  // Only a seal this user may use now, and only with the key of that very certificate.
  for (const Seal& seal : seals) {
    // The client's certificate must equal a seal's stored DER byte for byte; the first matching
    // seal with a key signs.
    if (seal.encrypted_key.empty() || !SameBytes(seal.certificate, certificate))
      continue;
    std::string signed_data, error;
    if (!SignStatementWithSealKey(seal.certificate, seal.encrypted_key, options_.key_secret,
                                  statement, signed_data, error)) {
      Audit("sign-statement", name, "sign-error", seal.name + ": " + error, peer);
      return ErrorResponse(500, "the statement cannot be signed");
    }
    // The audit logs the statement's SHA-256 rather than the statement itself.
    Audit("sign-statement", name, "ok",
          std::to_string(seal.id) + " " + seal.name + ", statement sha256 " + Sha256Hex(statement),
          peer);
    return JsonResponse(Json{{"signed_data", Base64Encode(signed_data)}});
  }
  Audit("sign-statement", name, "no-key", "no seal of the user holds that certificate's key", peer);
  return ErrorResponse(404, "no seal of the user holds that certificate's key");
}

Response SealService::StoreUpload(const LoginResult& login, const std::string& status,
                                  const std::string& flag, const std::string& file_name,
                                  const std::string& content_base64, const std::string& peer) {
  // The stored user name comes from the accepted login, not from the request.
  const std::string& name = login.user.name;
  std::string content;
  if (!Base64Decode(content_base64, content)) {
    Audit("upload", name, "bad-content", "content_base64 is not Base64", peer);
    return ErrorResponse(400, "content_base64 is not Base64");
  }
  const int64_t now = Now();
  std::tm local{};
  const std::time_t when = static_cast<std::time_t>(now);
  localtime_r(&when, &local);
  char day[16];
  std::strftime(day, sizeof(day), "%Y%m%d", &local);
  const std::string relative_folder = std::string("uploads/") + day;
  // For example, "uploads/20240101/1704067200-<16 hex chars>.pdf"; the client's file name
  // contributes only the extension.
  const std::string relative_path = relative_folder + "/" + std::to_string(now) + "-" +
                                    HexOf(RandomBytes(8)) + StoredExtension(file_name);
  std::string error;
  // Folders are created first so the file can be written atomically into them.
  if (!MakeFolders(options_.data_dir + "/" + relative_folder, error) ||
      !WriteFileAtomically(options_.data_dir + "/" + relative_path, content, error)) {
    Audit("upload", name, "store-error", error, peer);
    return ErrorResponse(500, "the file cannot be stored");
  }

  Upload upload;
  upload.user_name = name;
  upload.received = now;
  // The request does not name the seal; it is known when the user has exactly one.
  std::vector<Seal> seals;
  // A store error here is not fatal; seal_id is then simply left unset.
  if (store_.SealsOfUser(login.user.id, now, seals) && seals.size() == 1)
    upload.seal_id = seals[0].id;
  upload.status = status;
  upload.flag = flag;
  upload.file_name = file_name;
  upload.stored_path = relative_path;
  upload.size = static_cast<int64_t>(content.size());
  upload.sha256 = Sha256Hex(content);
  if (!store_.AddUpload(upload)) {
    Audit("upload", name, "store-error", store_.error(), peer);
    // Removes the written file so a failed record does not leave a file on disk with no entry in
    // the store.
    std::remove((options_.data_dir + "/" + relative_path).c_str());
    return ErrorResponse(500, "the upload cannot be recorded");
  }
  Audit("upload", name, "ok",
        "id " + std::to_string(upload.id) + ", " + std::to_string(upload.size) + " bytes, " +
            relative_path,
        peer);
  return JsonResponse(Json{{"result", "OK"}, {"id", upload.id}});
}

} // namespace veqserver
