// PostgreSQL behind the Database door, through libpq. Several server instances may share one
// database; each keeps one connection and reconnects once when the connection was lost.
#include "seal-server/database.h"

#include <libpq-fe.h>
#include <mutex>

namespace veqserver {
namespace {

// PQftype reports this type OID for bytea columns, and only those columns are hex-decoded below.
constexpr Oid kByteaOid = 17;

// Returns -1 for any character that is not a hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// bytea columns arrive in the text result as "\x" followed by hex digits.
std::string DecodeBytea(const char* text, size_t size) {
  // Text without the "\x" prefix is returned unchanged. Otherwise each pair of digits becomes one
  // byte, so "\x4142" gives "AB", and an odd trailing digit is dropped.
  if (size < 2 || text[0] != '\\' || text[1] != 'x')
    return std::string(text, size);
  std::string bytes;
  bytes.reserve((size - 2) / 2);
  for (size_t i = 2; i + 1 < size; i += 2)
    bytes.push_back(static_cast<char>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
  return bytes;
}

class PostgresDatabase : public Database {
public:
  explicit PostgresDatabase(PGconn* connection) : connection_(connection) {}
  ~PostgresDatabase() override { PQfinish(connection_); }

  Dialect dialect() const override { return Dialect::kPostgres; }
  std::string error() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }

  bool Execute(const std::string& sql, const std::vector<Param>& params,
               std::vector<Row>* rows) override {
    // One mutex serialises every statement and error_ over the single connection.
    std::lock_guard lock(mutex_);
    if (rows)
      rows->clear();
    // PQreset reconnects a lost connection. If it fails, the statement below fails and its error
    // is reported.
    if (PQstatus(connection_) != CONNECTION_OK)
      PQreset(connection_);

    // `numbers` holds the decimal text of integer parameters and is sized up front, so the c_str
    // pointers in `values` stay valid until PQexecParams runs.
    std::vector<std::string> numbers(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0);
    // Format 0 sends text, read up to its terminating zero, so its length stays 0. Blobs use
    // format 1 with an explicit length, so they may contain zero bytes.
    std::vector<int> formats(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& param = params[i];
      switch (param.kind) {
      case Param::Kind::kNull:
        break;
      case Param::Kind::kInt:
        numbers[i] = std::to_string(param.number);
        values[i] = numbers[i].c_str();
        break;
      case Param::Kind::kText:
        values[i] = param.bytes.c_str();
        break;
      case Param::Kind::kBlob:
        values[i] = param.bytes.data();
        lengths[i] = static_cast<int>(param.bytes.size());
        formats[i] = 1;
        break;
      }
    }
    // Null parameter types let the server infer them. The final 0 asks for text results, which is
    // why bytea columns need decoding.
    PGresult* result = PQexecParams(connection_, sql.c_str(), static_cast<int>(params.size()),
                                    nullptr, values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // PQresultStatus gives PGRES_FATAL_ERROR for a null result, so a failed call with no result
      // also ends here and takes the connection's message.
      error_ = result ? PQresultErrorMessage(result) : PQerrorMessage(connection_);
      while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' '))
        error_.pop_back();
      PQclear(result);
      return false;
    }
    if (rows) {
      const int row_count = PQntuples(result);
      const int column_count = PQnfields(result);
      for (int r = 0; r < row_count; ++r) {
        Row row;
        for (int c = 0; c < column_count; ++c) {
          if (PQgetisnull(result, r, c)) {
            row.columns.emplace_back(std::nullopt);
            continue;
          }
          const char* text = PQgetvalue(result, r, c);
          const size_t size = static_cast<size_t>(PQgetlength(result, r, c));
          // Columns other than bytea are kept as the server's text, so numbers arrive as decimal
          // text for Row::Int.
          row.columns.emplace_back(PQftype(result, c) == kByteaOid ? DecodeBytea(text, size)
                                                                   : std::string(text, size));
        }
        rows->push_back(std::move(row));
      }
    }
    PQclear(result);
    return true;
  }

private:
  PGconn* connection_;
  mutable std::mutex mutex_;
  std::string error_;
};

// Notices ("relation already exists, skipping") are expected during migrations; keep them off
// the server's output.
void IgnoreNotice(void*, const char*) {}

} // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& connection_text, std::string& error) {
  PGconn* connection = PQconnectdb(connection_text.c_str());
  // PQconnectdb returns null only when it cannot allocate memory. Otherwise the status tells
  // whether the connection succeeded.
  if (!connection || PQstatus(connection) != CONNECTION_OK) {
    error = std::string("cannot connect to PostgreSQL: ") +
            (connection ? PQerrorMessage(connection) : "no memory");
    while (!error.empty() && error.back() == '\n')
      error.pop_back();
    PQfinish(connection);
    return nullptr;
  }
  // Notices are dropped so they stay off the server's output.
  PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
  return std::make_unique<PostgresDatabase>(connection);
}

} // namespace veqserver
