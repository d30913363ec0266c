// A small seal server for tests, on 127.0.0.1 at a free port, answering the seal server
// protocol from what the test gives it: the time page's text, users, the access code, the
// upload flag and the seal data answer. It keeps what was uploaded. Any answer can be
// replaced by a fixed status, to test the clients' failure paths.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace veq::test {

class FakeSealServer {
public:
  struct User {
    std::string name; // UTF-8
    std::string password;
    std::string ident;
    std::string fingerprint;
  };
  struct Upload {
    std::string user;
    std::string status;
    std::string file_name;
    std::string flag;
    std::string content;
  };

  FakeSealServer();
  ~FakeSealServer();
  FakeSealServer(const FakeSealServer&) = delete;
  FakeSealServer& operator=(const FakeSealServer&) = delete;

  // "http://127.0.0.1:PORT/".
  std::string url() const;
  int port() const { return port_; }

  void SetTimeText(std::string text);
  void AddUser(User user);
  void SetAccessCode(std::string code);
  void SetUploadFlag(int flag);
  // The JSON body answered to /api/seal-data for a right login.
  void SetSealDataAnswer(std::string json);
  // Every request to `path` answers this status with an error body.
  void FailPath(const std::string& path, int status);
  // Wrong passwords in a row after which a user is locked (429).
  void SetLockAfter(int wrong_passwords);

  std::vector<Upload> uploads() const;
  // How many requests reached each path.
  int hits(const std::string& path) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

} // namespace veq::test
