// What the seal server keeps: settings, users, seals, uploads and the audit log, over one
// Database. Every operation returns true/false and leaves the reason in error().
#pragma once

#include "seal-server/database.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veqserver {

struct User {
  int64_t id = 0;
  std::string name;
  std::string ident;
  std::string password_hash; // Argon2id, encoded form
  std::string fingerprint;
  std::string org;
  std::string dept;
  int64_t failed_logins = 0;
  int64_t locked_until = 0; // seconds since 1970; 0 = not locked
};

struct Seal {
  int64_t id = 0;
  std::string name;
  std::string image;
  std::string signature; // picture bytes or ink text
  bool signature_is_ink = false;
  std::string watermark;
  std::string certificate;   // DER, "" when none
  std::string encrypted_key; // encrypted PKCS#8 PEM of the certificate's key, "" when none
  int64_t valid_from = 0;    // 0 = from the start
  int64_t valid_to = 0;      // 0 = no end
  std::string extra;
  std::vector<std::string> users; // who may use it (filled by ListSeals)
};

struct Upload {
  int64_t id = 0;
  std::string user_name;
  int64_t received = 0;
  std::optional<int64_t> seal_id;
  std::string seal_name;
  std::string status;
  std::string flag;
  std::string file_name;   // as the client named it
  std::string stored_path; // relative to the data folder
  int64_t size = 0;
  std::string sha256;
};

struct AuditEntry {
  int64_t id = 0;
  int64_t at = 0;
  std::string event; // check-user, fingerprint, seal-data, upload, upload-flag, lockout...
  std::string user_name;
  std::string outcome; // ok, wrong-password, unknown-user, locked, bad-access-code...
  std::string detail;
  std::string peer;
};

class Store {
public:
  explicit Store(std::unique_ptr<Database> database) : db_(std::move(database)) {}

  // Brings the schema up to the newest numbered migration; safe for several processes at once.
  bool Migrate();
  int SchemaVersion(); // -1 on failure
  static int LatestSchemaVersion();

  bool GetSetting(const std::string& name, std::string& value, bool& found);
  bool SetSetting(const std::string& name, const std::string& value);

  bool AddUser(User& user); // fills user.id
  bool FindUser(const std::string& name, std::optional<User>& user);
  bool ListUsers(std::vector<User>& users);
  bool SetPassword(int64_t user_id, const std::string& password_hash); // also unlocks
  // Counts one wrong password and returns the new count. Atomic in the database, so several
  // server instances count together.
  bool CountFailedLogin(int64_t user_id, int64_t& failures);
  bool LockUser(int64_t user_id, int64_t until);
  bool ClearFailedLogins(int64_t user_id);

  bool AddSeal(Seal& seal, int64_t user_id); // fills seal.id; the user may use it
  // The seals the user may use that are valid at `now`.
  bool SealsOfUser(int64_t user_id, int64_t now, std::vector<Seal>& seals);
  bool ListSeals(std::vector<Seal>& seals);

  bool AddUpload(Upload& upload); // fills upload.id
  bool ListUploads(std::vector<Upload>& uploads);

  bool Audit(const AuditEntry& entry);
  bool ListAudit(int64_t limit, std::vector<AuditEntry>& entries); // newest last

  Database& database() { return *db_; }
  const std::string& error() const { return error_; }

private:
  bool Run(const std::string& sql, const std::vector<Param>& params,
           std::vector<Row>* rows = nullptr);
  bool ApplyMigrations();

  std::unique_ptr<Database> db_;
  std::string error_;
};

} // namespace veqserver
