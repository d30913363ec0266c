// A relay on 127.0.0.1 that passes every request on to a server, so that a test can take the
// server away at a moment of its choosing: a hook runs just before a chosen path is passed on
// (one that stops the server, say), and a request the server no longer answers gets 502, as
// from a gateway in front of a stopped server.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace veq::test {

class HttpRelay {
public:
  // `target` is "http://HOST:PORT" (a trailing "/" is allowed).
  explicit HttpRelay(const std::string& target);
  ~HttpRelay();
  HttpRelay(const HttpRelay&) = delete;
  HttpRelay& operator=(const HttpRelay&) = delete;

  // "http://127.0.0.1:PORT".
  std::string url() const;
  // Runs `hook` once, before the first request to `path` is passed on.
  void BeforePath(const std::string& path, std::function<void()> hook);
  // How many requests to `path` arrived.
  int hits(const std::string& path) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace veq::test
