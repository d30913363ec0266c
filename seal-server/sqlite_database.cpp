// SQLite behind the Database door: one connection per server process, used by one statement at
// a time, waiting on a busy file rather than failing while another process writes.
#include "seal-server/database.h"

#include <cctype>
#include <mutex>
#include <sqlite3.h>

namespace veqserver {
namespace {

// SQLite numbers its parameters "?N"; the shared statements write them "$N".
std::string NumberedPlaceholders(const std::string& sql) {
  std::string out = sql;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '$' && std::isdigit(static_cast<unsigned char>(out[i + 1])))
      out[i] = '?';
  }
  return out;
}

class SqliteDatabase : public Database {
public:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  ~SqliteDatabase() override { sqlite3_close_v2(db_); }

  Dialect dialect() const override { return Dialect::kSqlite; }
  std::string error() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }

  bool Execute(const std::string& sql, const std::vector<Param>& params,
               std::vector<Row>* rows) override {
    std::lock_guard lock(mutex_);
    if (rows)
      rows->clear();
    sqlite3_stmt* statement = nullptr;
    const std::string text = NumberedPlaceholders(sql);
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &statement, nullptr) !=
        SQLITE_OK)
      return Fail();
    bool ok = Bind(statement, params);
    while (ok) {
      const int step = sqlite3_step(statement);
      if (step == SQLITE_DONE)
        break;
      if (step != SQLITE_ROW) {
        ok = false;
        break;
      }
      if (rows)
        rows->push_back(ReadRow(statement));
    }
    if (!ok)
      Fail();
    sqlite3_finalize(statement);
    return ok;
  }

private:
  bool Fail() {
    error_ = sqlite3_errmsg(db_);
    return false;
  }

  static bool Bind(sqlite3_stmt* statement, const std::vector<Param>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      const Param& param = params[i];
      int rc = SQLITE_OK;
      switch (param.kind) {
      case Param::Kind::kNull:
        rc = sqlite3_bind_null(statement, index);
        break;
      case Param::Kind::kInt:
        rc = sqlite3_bind_int64(statement, index, param.number);
        break;
      case Param::Kind::kText:
        rc = sqlite3_bind_text64(statement, index, param.bytes.data(), param.bytes.size(),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      case Param::Kind::kBlob:
        rc = sqlite3_bind_blob64(statement, index, param.bytes.data(), param.bytes.size(),
                                 SQLITE_TRANSIENT);
        break;
      }
      if (rc != SQLITE_OK)
        return false;
    }
    return true;
  }

  static Row ReadRow(sqlite3_stmt* statement) {
    Row row;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
      switch (sqlite3_column_type(statement, i)) {
      case SQLITE_NULL:
        row.columns.emplace_back(std::nullopt);
        break;
      case SQLITE_INTEGER:
        row.columns.emplace_back(std::to_string(sqlite3_column_int64(statement, i)));
        break;
      default: {
        const void* data = sqlite3_column_blob(statement, i);
        const int size = sqlite3_column_bytes(statement, i);
        row.columns.emplace_back(
            data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                 : std::string());
      }
      }
    }
    return row;
  }

  sqlite3* db_;
  mutable std::mutex mutex_;
  std::string error_;
};

} // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = "cannot open SQLite database " + path + ": " + (db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_extended_result_codes(db, 1);
  auto database = std::make_unique<SqliteDatabase>(db);
  // Write-ahead logging lets the admin commands read while a server writes.
  if (!database->Execute("PRAGMA journal_mode=WAL", {}, nullptr) ||
      !database->Execute("PRAGMA foreign_keys=ON", {}, nullptr)) {
    error = database->error();
    return nullptr;
  }
  return database;
}

} // namespace veqserver
