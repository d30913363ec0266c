// A private PostgreSQL cluster for one test program: initdb into a temporary folder, a server
// that listens only on a unix socket in that folder, stopped and removed at the end. As root
// the cluster runs as the user "nobody", since PostgreSQL refuses to run as root.
#pragma once

#include <string>

namespace veq::test {

class PrivatePostgres {
public:
  PrivatePostgres() = default;
  ~PrivatePostgres(); // stops the server and removes the folder
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

  // False with why_not() when PostgreSQL is not installed or does not start.
  bool Start();
  // Creates an empty database and returns its "postgresql://" connection URL ("" on failure).
  std::string CreateDatabase(const std::string& name);

  const std::string& why_not() const { return why_not_; }

private:
  std::string bin_;    // the folder of initdb, pg_ctl, postgres
  std::string folder_; // everything of the cluster
  std::string why_not_;
  int uid_ = -1;
  int gid_ = -1;
  bool running_ = false;
};

} // namespace veq::test
