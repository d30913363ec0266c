#include "tests/support/fake_seal_server.h"

#include "platform/text/base64.h"

#include <chrono>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace veq::test {

using nlohmann::json;

struct FakeSealServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::string time_text = "2010-01-02 03:04:05";
  // Every /api request must carry this value in "access_code", or it is refused with 403.
  std::string access_code = "8302617";
  int upload_flag = 0;
  // 0 turns locking off, because Login locks only when this is above 0.
  int lock_after = 0;
  std::string seal_data = R"({"time": 0, "seals": []})";
  std::vector<User> users;
  // Consecutive wrong passwords per user name; a right password resets the count to 0.
  std::map<std::string, int> wrong_passwords;
  // Path to the HTTP status that Failing answers with.
  std::map<std::string, int> failing;
  // Counts every request per path, including those that are then made to fail or are refused.
  std::map<std::string, int> hits;
  std::vector<Upload> uploads;

  static void Error(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(json{{"error", text}}.dump(), "application/json");
  }

  // Counts the hit; true when the test made this path fail (the answer is then set).
  bool Failing(const httplib::Request& request, httplib::Response& response) {
    // The hit is counted before the failure check, so paths made to fail still show in hits().
    ++hits[request.path];
    auto found = failing.find(request.path);
    if (found == failing.end())
      return false;
    Error(response, found->second, "made to fail");
    return true;
  }

  // The request's JSON when its access code is right; otherwise the answer is set.
  bool Parse(const httplib::Request& request, httplib::Response& response, json* body) {
    *body = json::parse(request.body, nullptr, false);
    // With no callback and exceptions off, bad JSON parses to a discarded value. A valid
    // non-object such as "[1]" is also refused with 400, so the value() calls later always have an
    // object to read.
    if (body->is_discarded() || !body->is_object()) {
      Error(response, 400, "bad request");
      return false;
    }
    // A missing code compares "" with the set code.
    if (body->value("access_code", "") != access_code) {
      Error(response, 403, "wrong access code");
      return false;
    }
    return true;
  }

  // The user when the login in `body` is right; counts wrong passwords toward the lock.
  const User* Login(const json& body, bool* locked) {
    // The lock is checked before the password, so once a user is locked even the right password
    // fails and the count is never reset. With lock_after 3, a fourth attempt after three wrong
    // ones returns null. An unknown name returns null without being counted.
    const std::string name = body.value("user", "");
    *locked = lock_after > 0 && wrong_passwords[name] >= lock_after;
    if (*locked)
      return nullptr;
    // The first user with a matching name decides the result; later users with the same name are
    // never reached.
    for (const User& user : users) {
      if (user.name == name) {
        if (user.password == body.value("password", "")) {
          wrong_passwords[name] = 0;
          return &user;
        }
        ++wrong_passwords[name];
        return nullptr;
      }
    }
    return nullptr;
  }

  void Routes() {
    // /time needs no body or access code and answers the set text as plain text.
    server.Get("/time", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      if (Failing(request, response))
        return;
      response.set_content(time_text, "text/plain");
    });
    server.Post(
        "/api/check-user", [this](const httplib::Request& request, httplib::Response& response) {
          std::lock_guard lock(mutex);
          json body;
          if (Failing(request, response) || !Parse(request, response, &body))
            return;
          bool locked = false;
          const User* user = Login(body, &locked);
          if (locked) {
            response.status = 429;
            response.set_content(json{{"error", "locked"}, {"retry_after", 60}}.dump(),
                                 "application/json");
            return;
          }
          response.set_content(json{{"ident", user ? user->ident : ""}}.dump(), "application/json");
        });
    server.Post("/api/fingerprint",
                [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard lock(mutex);
                  json body;
                  if (Failing(request, response) || !Parse(request, response, &body))
                    return;
                  bool locked = false;
                  const User* user = Login(body, &locked);
                  // A failed or locked login is answered with an empty fingerprint and status 200.
                  response.set_content(json{{"fingerprint", user ? user->fingerprint : ""}}.dump(),
                                       "application/json");
                });
    server.Post("/api/upload", [this](const httplib::Request& request,
                                      httplib::Response& response) {
      std::lock_guard lock(mutex);
      json body;
      if (Failing(request, response) || !Parse(request, response, &body))
        return;
      bool locked = false;
      if (!Login(body, &locked))
        return Error(response, 401, "bad login");
      // Content that is not valid Base64 is refused with 400 and nothing is stored.
      std::optional<std::string> content = platform::Base64Decode(body.value("content_base64", ""));
      if (!content)
        return Error(response, 400, "bad content");
      uploads.push_back({body.value("user", ""), body.value("status", ""),
                         body.value("file_name", ""), body.value("flag", ""), *content});
      // The id is the number of uploads after this one is stored, so the first upload gets 1.
      response.set_content(json{{"result", "OK"}, {"id", uploads.size()}}.dump(),
                           "application/json");
    });
    // Checks only the access code; no login is needed to read the flag.
    server.Post("/api/upload-flag",
                [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard lock(mutex);
                  json body;
                  if (Failing(request, response) || !Parse(request, response, &body))
                    return;
                  response.set_content(json{{"upload", upload_flag}}.dump(), "application/json");
                });
    server.Post("/api/seal-data",
                [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard lock(mutex);
                  json body;
                  if (Failing(request, response) || !Parse(request, response, &body))
                    return;
                  bool locked = false;
                  if (!Login(body, &locked))
                    return Error(response, 401, "bad login");
                  // Sends the stored text exactly as the test set it, without parsing it.
                  response.set_content(seal_data, "application/json");
                });
  }
};

FakeSealServer::FakeSealServer() : impl_(std::make_unique<Impl>()) {
  impl_->Routes();
  // Binds to a port the system picks; a value of 0 or less means the bind failed.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("the fake seal server cannot listen on 127.0.0.1");
  // The socket listens already: requests wait in its queue until the thread accepts them.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop before the accept loop runs would be lost: wait for it.
  while (!impl_->server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSealServer::~FakeSealServer() {
  // stop() ends listen_after_bind on the server thread, which can then be joined.
  impl_->server.stop();
  if (impl_->thread.joinable())
    impl_->thread.join();
}

std::string FakeSealServer::url() const {
  // The address ends in "/", so callers append paths without a leading slash.
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void FakeSealServer::SetTimeText(std::string text) {
  std::lock_guard lock(impl_->mutex);
  impl_->time_text = std::move(text);
}

void FakeSealServer::AddUser(User user) {
  std::lock_guard lock(impl_->mutex);
  impl_->users.push_back(std::move(user));
}

void FakeSealServer::SetAccessCode(std::string code) {
  std::lock_guard lock(impl_->mutex);
  impl_->access_code = std::move(code);
}

void FakeSealServer::SetUploadFlag(int flag) {
  std::lock_guard lock(impl_->mutex);
  impl_->upload_flag = flag;
}

void FakeSealServer::SetSealDataAnswer(std::string json) {
  std::lock_guard lock(impl_->mutex);
  impl_->seal_data = std::move(json);
}

// `path` is compared with the request path exactly, so it must include the leading slash, as in
// "/api/upload".
void FakeSealServer::FailPath(const std::string& path, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->failing[path] = status;
}

void FakeSealServer::SetLockAfter(int wrong_passwords) {
  std::lock_guard lock(impl_->mutex);
  impl_->lock_after = wrong_passwords;
}

// Returns a copy taken under the lock, so the caller gets a snapshot that later requests do not
// change.
std::vector<FakeSealServer::Upload> FakeSealServer::uploads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->uploads;
}

// Uses find rather than operator[], so asking about a path that was never hit returns 0 without
// adding an entry.
int FakeSealServer::hits(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->hits.find(path);
  return found == impl_->hits.end() ? 0 : found->second;
}

} // namespace veq::test
