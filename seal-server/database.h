// The one narrow door to storage: statements with bound parameters over SQLite or PostgreSQL.
// Everything above it writes its SQL once, with $1, $2... placeholders, and never pastes a value
// into a statement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veqserver {

enum class Dialect { kSqlite, kPostgres };

// One bound parameter: nothing, a whole number, a text or a block of bytes.
struct Param {
  enum class Kind { kNull, kInt, kText, kBlob };
  Kind kind = Kind::kNull;
  int64_t number = 0;
  std::string bytes;

  static Param Null() { return {}; }
  static Param Int(int64_t value) { return {Kind::kInt, value, {}}; }
  static Param Text(std::string value) { return {Kind::kText, 0, std::move(value)}; }
  static Param Blob(std::string value) { return {Kind::kBlob, 0, std::move(value)}; }
};

// One result row; every column comes back as its bytes (numbers as decimal text), NULL as none.
struct Row {
  std::vector<std::optional<std::string>> columns;

  std::string Text(size_t index) const;
  int64_t Int(size_t index) const; // 0 for NULL or a non-number
  bool IsNull(size_t index) const { return !columns.at(index).has_value(); }
};

class Database {
public:
  virtual ~Database() = default;

  virtual Dialect dialect() const = 0;
  // Runs one statement; `rows` (when given) receives what it returns. False keeps error().
  virtual bool Execute(const std::string& sql, const std::vector<Param>& params,
                       std::vector<Row>* rows = nullptr) = 0;
  // The text of the last failure.
  virtual std::string error() const = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL; "sqlite:PATH" or a plain path opens
// (and creates) an SQLite file. Null with `error` set when it cannot be opened.
std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string& error);

std::unique_ptr<Database> OpenSqlite(const std::string& path, std::string& error);
std::unique_ptr<Database> OpenPostgres(const std::string& connection, std::string& error);

} // namespace veqserver
