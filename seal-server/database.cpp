/*
 * Reads values out of result rows and picks the storage backend from the URL's prefix, passing the
 * rest of the URL to the SQLite or PostgreSQL opener.
 */
#include "seal-server/database.h"

#include <cstdlib>

namespace veqserver {

std::string Row::Text(size_t index) const {
  const auto& column = columns.at(index);
  return column ? *column : std::string();
}

int64_t Row::Int(size_t index) const {
  const auto& column = columns.at(index);
  // strtoll reads leading digits only, so "12abc" gives 12 and "abc" gives 0.
  return column ? std::strtoll(column->c_str(), nullptr, 10) : 0;
}

std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string& error) {
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
    return OpenPostgres(url, error);
  if (url.rfind("sqlite:", 0) == 0)
    return OpenSqlite(url.substr(7), error);
  return OpenSqlite(url, error);
}

} // namespace veqserver
