/*
 * Starts and removes a throwaway PostgreSQL cluster by running the installed initdb and pg_ctl
 * through RunProgram. CreateDatabase needs a successful Start first, since its connection URLs use
 * the folder as the socket host. On any failure Start stores a reason in why_not_ and returns
 * false, leaving whatever it made for the destructor. The destructor stops the server only if
 * Start got it running, and it removes the folder whenever one was made.
 */
#include "tests/support/private_postgres.h"

#include "tests/support/command_runner.h"
#include "tests/support/seal_server_process.h"

#include <algorithm>
#include <filesystem>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace veq::test {
namespace {

// The newest installed PostgreSQL server programs, "" when there are none.
std::string FindPostgresBin() {
  std::vector<std::string> found;
  std::error_code error;
  // A missing /usr/lib/postgresql sets `error` instead of throwing, so the loop finds nothing and
  // "" is returned.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb"))
      found.push_back((entry.path() / "bin").string());
  }
  if (found.empty())
    return {};
  // Sorts by length, then by text, so "/usr/lib/postgresql/16/bin" comes after ".../9/bin" and
  // after ".../14/bin", and back() picks 16.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return found.back();
}

} // namespace

PrivatePostgres::~PrivatePostgres() {
  if (running_)
    RunProgram({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "fast", "-w", "stop"}, uid_, gid_,
               folder_ + "/pg_ctl.log");
  if (!folder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
}

bool PrivatePostgres::Start() {
  bin_ = FindPostgresBin();
  if (bin_.empty()) {
    why_not_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
    return false;
  }
  // A short path: the socket's path must fit in 107 bytes.
  std::string folder = "/tmp/veqpg-XXXXXX";
  // mkdtemp replaces the XXXXXX in place in the string's own buffer, so `folder` holds the real
  // name afterwards.
  if (!mkdtemp(folder.data())) {
    why_not_ = "cannot make a temporary folder";
    return false;
  }
  folder_ = folder;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) {
      why_not_ = "running as root and there is no user 'nobody' to run PostgreSQL as";
      return false;
    }
    uid_ = static_cast<int>(nobody->pw_uid);
    gid_ = static_cast<int>(nobody->pw_gid);
    // initdb and the server run as nobody, so nobody must own the folder to create data/ and the
    // socket in it.
    if (chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      why_not_ = "cannot hand the cluster folder to 'nobody'";
      return false;
    }
  }
  const std::string log = folder_ + "/server.log";
  // The superuser "veq" with trust authentication lets CreateDatabase connect over the socket
  // without a password.
  if (RunProgram({bin_ + "/initdb", "-D", folder_ + "/data", "-U", "veq", "-A", "trust", "-E",
                  "UTF8", "--locale=C", "--no-sync"},
                 uid_, gid_, "/dev/null") != 0) {
    why_not_ = "initdb failed";
    return false;
  }
  // -k puts the socket in the folder, and an empty listen_addresses turns TCP off, so the socket
  // is the only way in.
  const std::string options = "-k " + folder_ + " -c listen_addresses= -c fsync=off";
  // With -w -t 60, pg_ctl returns only once the server accepts connections, or after 60 seconds.
  // The server log then explains a failure.
  if (RunProgram({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-l", log, "-o", options, "-w", "-t",
                  "60", "start"},
                 uid_, gid_, "/dev/null") != 0) {
    why_not_ = "the PostgreSQL server did not start: " + ReadFileBytes(log);
    return false;
  }
  running_ = true;
  return true;
}

std::string PrivatePostgres::CreateDatabase(const std::string& name) {
  // A host that is a path means a unix-socket folder. The connection goes to the "postgres"
  // database, which initdb creates.
  const std::string base = "postgresql:///postgres?host=" + folder_ + "&user=veq";
  PGconn* connection = PQconnectdb(base.c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    PQfinish(connection);
    return {};
  }
  // The name comes from the test itself; quoted as an identifier all the same.
  char* quoted = PQescapeIdentifier(connection, name.c_str(), name.size());
  PGresult* result = PQexec(connection, ("CREATE DATABASE " + std::string(quoted)).c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQfreemem(quoted);
  PQclear(result);
  PQfinish(connection);
  return ok ? "postgresql:///" + name + "?host=" + folder_ + "&user=veq" : std::string();
}

} // namespace veq::test
