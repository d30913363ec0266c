/*
 * Keeps the seal server's records (settings, users, seals, uploads and the audit log) in SQLite or
 * PostgreSQL through one Database, writing each query once with "$N" placeholders. Migrate must
 * run before the rest: it creates and updates the tables from a numbered list, and ForDialect
 * fills in the few type words that differ between the two databases. Every public method sends its
 * SQL through Run, which copies the database's message into error_ on failure. Each Row is read by
 * column position, so the SELECT column lists and the *FromRow readers have to agree.
 */
#include "seal-server/store.h"

#include <ctime>
#include <map>

namespace veqserver {
namespace {

// One schema step: its statements run in order, and then schema_version is set to `version`.
struct Migration {
  int version;
  std::vector<std::string> statements; // "{id}" and "{blob}" differ between the dialects
};

// Numbered and append-only: a database at version N runs every migration above N, in order.
const std::vector<Migration>& Migrations() {
  // LatestSchemaVersion reads back(), so the list must stay in ascending version order. A database
  // already at version 1 only gets version 2's two indexes.
  static const std::vector<Migration> migrations = {
      {1,
       {
           "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
           "CREATE TABLE users (id {id}, name TEXT NOT NULL UNIQUE, ident TEXT NOT NULL,"
           " password_hash TEXT NOT NULL, fingerprint TEXT NOT NULL DEFAULT '',"
           " org TEXT NOT NULL DEFAULT '', dept TEXT NOT NULL DEFAULT '',"
           " failed_logins BIGINT NOT NULL DEFAULT 0, locked_until BIGINT NOT NULL DEFAULT 0,"
           " created BIGINT NOT NULL)",
           "CREATE TABLE seals (id {id}, name TEXT NOT NULL, image {blob} NOT NULL,"
           " signature {blob} NOT NULL, signature_is_ink INTEGER NOT NULL DEFAULT 0,"
           " watermark {blob} NOT NULL, certificate {blob} NOT NULL,"
           " encrypted_key TEXT NOT NULL DEFAULT '', valid_from BIGINT NOT NULL DEFAULT 0,"
           " valid_to BIGINT NOT NULL DEFAULT 0, extra TEXT NOT NULL DEFAULT '',"
           " created BIGINT NOT NULL)",
           "CREATE TABLE user_seals (user_id BIGINT NOT NULL REFERENCES users(id),"
           " seal_id BIGINT NOT NULL REFERENCES seals(id), PRIMARY KEY (user_id, seal_id))",
           "CREATE TABLE uploads (id {id}, user_id BIGINT NOT NULL REFERENCES users(id),"
           " received BIGINT NOT NULL, seal_id BIGINT REFERENCES seals(id),"
           " status TEXT NOT NULL, flag TEXT NOT NULL, file_name TEXT NOT NULL,"
           " stored_path TEXT NOT NULL, size BIGINT NOT NULL, sha256 TEXT NOT NULL)",
           "CREATE TABLE audit (id {id}, at BIGINT NOT NULL, event TEXT NOT NULL,"
           " user_name TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL,"
           " peer TEXT NOT NULL)",
       }},
      {2,
       {
           "CREATE INDEX uploads_received ON uploads (received)",
           "CREATE INDEX audit_at ON audit (at)",
       }},
  };
  return migrations;
}

// Replaces every occurrence of each placeholder word. For SQLite, "id {id}" becomes "id INTEGER
// PRIMARY KEY AUTOINCREMENT"; for PostgreSQL it becomes "id BIGSERIAL PRIMARY KEY", and "{blob}"
// becomes BLOB or BYTEA. None of the replacements contains a placeholder, so the search can go on
// from the point of replacement.
std::string ForDialect(std::string sql, Dialect dialect) {
  const std::map<std::string, std::string> words =
      dialect == Dialect::kSqlite
          ? std::map<std::string, std::string>{{"{id}", "INTEGER PRIMARY KEY AUTOINCREMENT"},
                                               {"{blob}", "BLOB"}}
          : std::map<std::string, std::string>{{"{id}", "BIGSERIAL PRIMARY KEY"},
                                               {"{blob}", "BYTEA"}};
  for (const auto& [word, replacement] : words) {
    for (size_t at = sql.find(word); at != std::string::npos; at = sql.find(word, at))
      sql.replace(at, word.size(), replacement);
  }
  return sql;
}

// Column positions follow kUserColumns: 0 id, 1 name, and so on up to 8 locked_until. Reordering
// either one means reordering the other.
User UserFromRow(const Row& row) {
  User user;
  user.id = row.Int(0);
  user.name = row.Text(1);
  user.ident = row.Text(2);
  user.password_hash = row.Text(3);
  user.fingerprint = row.Text(4);
  user.org = row.Text(5);
  user.dept = row.Text(6);
  user.failed_logins = row.Int(7);
  user.locked_until = row.Int(8);
  return user;
}

const char* const kUserColumns = "id, name, ident, password_hash, fingerprint, org, dept,"
                                 " failed_logins, locked_until";
// The "s." prefix lets the same list serve queries that join user_seals, which has no columns with
// these names.
const char* const kSealColumns =
    "s.id, s.name, s.image, s.signature, s.signature_is_ink, s.watermark, s.certificate,"
    " s.encrypted_key, s.valid_from, s.valid_to, s.extra";

// Positions follow kSealColumns. Blob columns come back as byte strings, so image, signature,
// watermark and certificate are read with Text.
Seal SealFromRow(const Row& row) {
  Seal seal;
  seal.id = row.Int(0);
  seal.name = row.Text(1);
  seal.image = row.Text(2);
  seal.signature = row.Text(3);
  seal.signature_is_ink = row.Int(4) != 0;
  seal.watermark = row.Text(5);
  seal.certificate = row.Text(6);
  seal.encrypted_key = row.Text(7);
  seal.valid_from = row.Int(8);
  seal.valid_to = row.Int(9);
  seal.extra = row.Text(10);
  return seal;
}

// Whole seconds since 1970, in the same units as locked_until, valid_from/valid_to, received and
// audit.at.
int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

int Store::LatestSchemaVersion() {
  return Migrations().back().version;
}

// error_ is written only on failure. After a success it still holds the last failure's text, so it
// is meaningful only right after a false return.
bool Store::Run(const std::string& sql, const std::vector<Param>& params, std::vector<Row>* rows) {
  if (db_->Execute(sql, params, rows))
    return true;
  error_ = db_->error();
  return false;
}

bool Store::Migrate() {
  // One migrating process at a time: SQLite takes the write lock at BEGIN IMMEDIATE, PostgreSQL
  // an advisory lock held to the end of the transaction.
  const bool sqlite = db_->dialect() == Dialect::kSqlite;
  // BEGIN IMMEDIATE takes SQLite's write lock at once. A second migrating process therefore waits
  // for the first to commit and then reads the updated version, instead of both reading 0 and both
  // creating the tables.
  if (!Run(sqlite ? "BEGIN IMMEDIATE" : "BEGIN", {}))
    return false;
  // The advisory lock is taken only on PostgreSQL; for SQLite the short-circuit skips it. It lasts
  // until COMMIT or ROLLBACK.
  const bool ok =
      (sqlite || Run("SELECT pg_advisory_xact_lock(830261701)", {})) && ApplyMigrations();
  // ROLLBACK goes straight to the database and its result is ignored, so the reason reported is
  // the one from the step that failed.
  const std::string failure = error_;
  if (!ok) {
    db_->Execute("ROLLBACK", {});
    error_ = failure;
    return false;
  }
  return Run("COMMIT", {});
}

// schema_version holds a single row. An empty table means a new database at version 0. All
// statements run inside Migrate's transaction, so a failing migration leaves neither tables nor
// version changed.
bool Store::ApplyMigrations() {
  if (!Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {}))
    return false;
  std::vector<Row> rows;
  if (!Run("SELECT version FROM schema_version", {}, &rows))
    return false;
  int64_t current = 0;
  if (rows.empty()) {
    if (!Run("INSERT INTO schema_version (version) VALUES (0)", {}))
      return false;
  } else {
    current = rows[0].Int(0);
  }
  // Refuses databases written by a newer program. For example, stored version 3 with a latest
  // known version of 2 fails, and no statement runs.
  if (current > LatestSchemaVersion()) {
    error_ = "the database has schema version " + std::to_string(current) +
             ", newer than this program knows (" + std::to_string(LatestSchemaVersion()) + ")";
    return false;
  }
  for (const Migration& migration : Migrations()) {
    if (migration.version <= current)
      continue;
    for (const std::string& statement : migration.statements) {
      if (!Run(ForDialect(statement, db_->dialect()), {})) {
        error_ = "migration " + std::to_string(migration.version) + ": " + error_;
        return false;
      }
    }
    // The version is advanced after each migration. With a current version of 0, the row goes to 1
    // and then to 2, all in the same transaction.
    if (!Run("UPDATE schema_version SET version = $1", {Param::Int(migration.version)}))
      return false;
  }
  return true;
}

// -1 also covers a database that was never migrated: the SELECT fails because schema_version does
// not exist.
int Store::SchemaVersion() {
  std::vector<Row> rows;
  if (!Run("SELECT version FROM schema_version", {}, &rows) || rows.empty())
    return -1;
  return static_cast<int>(rows[0].Int(0));
}

// A false return means only that the database failed. A missing setting is a success with
// found=false and an empty value, which keeps it distinct from a setting stored as "".
bool Store::GetSetting(const std::string& name, std::string& value, bool& found) {
  std::vector<Row> rows;
  if (!Run("SELECT value FROM settings WHERE name = $1", {Param::Text(name)}, &rows))
    return false;
  found = !rows.empty();
  value = found ? rows[0].Text(0) : std::string();
  return true;
}

// Insert or overwrite in one statement. "excluded" is the row that was offered, and both SQLite
// and PostgreSQL accept this form.
bool Store::SetSetting(const std::string& name, const std::string& value) {
  return Run("INSERT INTO settings (name, value) VALUES ($1, $2)"
             " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
             {Param::Text(name), Param::Text(value)});
}

// failed_logins and locked_until take their column defaults of 0. A name already taken breaks the
// UNIQUE constraint and returns false with the database's message. rows.at(0) throws if no id
// comes back.
bool Store::AddUser(User& user) {
  std::vector<Row> rows;
  if (!Run("INSERT INTO users (name, ident, password_hash, fingerprint, org, dept, created)"
           " VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
           {Param::Text(user.name), Param::Text(user.ident), Param::Text(user.password_hash),
            Param::Text(user.fingerprint), Param::Text(user.org), Param::Text(user.dept),
            Param::Int(Now())},
           &rows))
    return false;
  user.id = rows.at(0).Int(0);
  return true;
}

// An unknown name is a success with the optional left empty. The optional is reset first, so a
// value from an earlier call never survives.
bool Store::FindUser(const std::string& name, std::optional<User>& user) {
  std::vector<Row> rows;
  if (!Run(std::string("SELECT ") + kUserColumns + " FROM users WHERE name = $1",
           {Param::Text(name)}, &rows))
    return false;
  user.reset();
  if (!rows.empty())
    user = UserFromRow(rows[0]);
  return true;
}

bool Store::ListUsers(std::vector<User>& users) {
  std::vector<Row> rows;
  if (!Run(std::string("SELECT ") + kUserColumns + " FROM users ORDER BY name", {}, &rows))
    return false;
  users.clear();
  for (const Row& row : rows)
    users.push_back(UserFromRow(row));
  return true;
}

// Clearing failed_logins and locked_until here is what lets a new password also lift a lockout.
bool Store::SetPassword(int64_t user_id, const std::string& password_hash) {
  return Run("UPDATE users SET password_hash = $1, failed_logins = 0, locked_until = 0"
             " WHERE id = $2",
             {Param::Text(password_hash), Param::Int(user_id)});
}

// An id that matches no user updates no row and reports 0 failures.
bool Store::CountFailedLogin(int64_t user_id, int64_t& failures) {
  std::vector<Row> rows;
  if (!Run("UPDATE users SET failed_logins = failed_logins + 1 WHERE id = $1"
           " RETURNING failed_logins",
           {Param::Int(user_id)}, &rows))
    return false;
  failures = rows.empty() ? 0 : rows[0].Int(0);
  return true;
}

// The counter restarts at 0, so once `until` has passed the user again gets the full number of
// attempts.
bool Store::LockUser(int64_t user_id, int64_t until) {
  return Run("UPDATE users SET locked_until = $1, failed_logins = 0 WHERE id = $2",
             {Param::Int(until), Param::Int(user_id)});
}

// The `<> 0` test turns a login with no earlier failures into an update of zero rows, instead of
// rewriting the row on every success.
bool Store::ClearFailedLogins(int64_t user_id) {
  return Run("UPDATE users SET failed_logins = 0 WHERE id = $1 AND failed_logins <> 0",
             {Param::Int(user_id)});
}

// seal.id is filled from RETURNING before the user_seals link is written. The binary fields are
// bound as blobs; the name, the key text and extra are bound as text.
bool Store::AddSeal(Seal& seal, int64_t user_id) {
  std::vector<Row> rows;
  if (!Run("INSERT INTO seals (name, image, signature, signature_is_ink, watermark, certificate,"
           " encrypted_key, valid_from, valid_to, extra, created)"
           " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) RETURNING id",
           {Param::Text(seal.name), Param::Blob(seal.image), Param::Blob(seal.signature),
            Param::Int(seal.signature_is_ink ? 1 : 0), Param::Blob(seal.watermark),
            Param::Blob(seal.certificate), Param::Text(seal.encrypted_key),
            Param::Int(seal.valid_from), Param::Int(seal.valid_to), Param::Text(seal.extra),
            Param::Int(Now())},
           &rows))
    return false;
  seal.id = rows.at(0).Int(0);
  return Run("INSERT INTO user_seals (user_id, seal_id) VALUES ($1, $2)",
             {Param::Int(user_id), Param::Int(seal.id)});
}

// Both bounds are inclusive, and a valid_to of 0 means no end. With valid_from=100 and
// valid_to=200, now=200 matches and now=201 does not; a valid_from of 0 matches any non-negative
// now.
bool Store::SealsOfUser(int64_t user_id, int64_t now, std::vector<Seal>& seals) {
  std::vector<Row> rows;
  if (!Run(std::string("SELECT ") + kSealColumns +
               " FROM seals s JOIN user_seals u ON u.seal_id = s.id WHERE u.user_id = $1"
               " AND s.valid_from <= $2 AND (s.valid_to = 0 OR s.valid_to >= $2) ORDER BY s.id",
           {Param::Int(user_id), Param::Int(now)}, &rows))
    return false;
  seals.clear();
  for (const Row& row : rows)
    seals.push_back(SealFromRow(row));
  return true;
}

// Two queries: one for all seals, one for all owner links. Owners are matched to seals in memory,
// so the cost grows with seals × links. Links come ordered by user name, so each seal.users list
// is alphabetical, and a seal with no owner keeps an empty list.
bool Store::ListSeals(std::vector<Seal>& seals) {
  std::vector<Row> rows;
  if (!Run(std::string("SELECT ") + kSealColumns + " FROM seals s ORDER BY s.id", {}, &rows))
    return false;
  seals.clear();
  for (const Row& row : rows)
    seals.push_back(SealFromRow(row));
  std::vector<Row> owners;
  if (!Run("SELECT u.seal_id, users.name FROM user_seals u JOIN users ON users.id = u.user_id"
           " ORDER BY users.name",
           {}, &owners))
    return false;
  for (Seal& seal : seals) {
    for (const Row& owner : owners) {
      if (owner.Int(0) == seal.id)
        seal.users.push_back(owner.Text(1));
    }
  }
  return true;
}

// The user is looked up by name because uploads stores user_id. An unknown name fails with "no
// such user" before any insert. An absent seal_id is stored as NULL, and seal_name is not stored.
bool Store::AddUpload(Upload& upload) {
  std::vector<Row> rows;
  std::optional<User> user;
  if (!FindUser(upload.user_name, user))
    return false;
  if (!user) {
    error_ = "no such user";
    return false;
  }
  if (!Run("INSERT INTO uploads (user_id, received, seal_id, status, flag, file_name,"
           " stored_path, size, sha256) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
           {Param::Int(user->id), Param::Int(upload.received),
            upload.seal_id ? Param::Int(*upload.seal_id) : Param::Null(),
            Param::Text(upload.status), Param::Text(upload.flag), Param::Text(upload.file_name),
            Param::Text(upload.stored_path), Param::Int(upload.size), Param::Text(upload.sha256)},
           &rows))
    return false;
  upload.id = rows.at(0).Int(0);
  return true;
}

bool Store::ListUploads(std::vector<Upload>& uploads) {
  std::vector<Row> rows;
  // The LEFT JOIN keeps uploads without a seal, and COALESCE gives them an empty seal_name. The
  // inner join on users relies on every upload's user_id naming an existing user.
  if (!Run("SELECT p.id, u.name, p.received, p.seal_id, COALESCE(s.name, ''), p.status, p.flag,"
           " p.file_name, p.stored_path, p.size, p.sha256 FROM uploads p"
           " JOIN users u ON u.id = p.user_id LEFT JOIN seals s ON s.id = p.seal_id"
           " ORDER BY p.id",
           {}, &rows))
    return false;
  uploads.clear();
  for (const Row& row : rows) {
    Upload upload;
    upload.id = row.Int(0);
    upload.user_name = row.Text(1);
    upload.received = row.Int(2);
    if (!row.IsNull(3))
      upload.seal_id = row.Int(3);
    upload.seal_name = row.Text(4);
    upload.status = row.Text(5);
    upload.flag = row.Text(6);
    upload.file_name = row.Text(7);
    upload.stored_path = row.Text(8);
    upload.size = row.Int(9);
    upload.sha256 = row.Text(10);
    uploads.push_back(std::move(upload));
  }
  return true;
}

// at=0 means "now". entry.id is ignored; the database assigns it.
bool Store::Audit(const AuditEntry& entry) {
  return Run("INSERT INTO audit (at, event, user_name, outcome, detail, peer)"
             " VALUES ($1, $2, $3, $4, $5, $6)",
             {Param::Int(entry.at ? entry.at : Now()), Param::Text(entry.event),
              Param::Text(entry.user_name), Param::Text(entry.outcome), Param::Text(entry.detail),
              Param::Text(entry.peer)});
}

// Picks the newest `limit` entries by id and then reverses them. With ids 1..10 and limit 3, the
// query returns 10, 9, 8 and entries ends up as 8, 9, 10.
bool Store::ListAudit(int64_t limit, std::vector<AuditEntry>& entries) {
  std::vector<Row> rows;
  if (!Run("SELECT id, at, event, user_name, outcome, detail, peer FROM audit"
           " ORDER BY id DESC LIMIT $1",
           {Param::Int(limit)}, &rows))
    return false;
  entries.clear();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const Row& row = *it;
    entries.push_back(
        {row.Int(0), row.Int(1), row.Text(2), row.Text(3), row.Text(4), row.Text(5), row.Text(6)});
  }
  return true;
}

} // namespace veqserver
