// The seal service over HTTP or HTTPS (cpp-httplib), until SIGTERM or SIGINT.
#pragma once

#include "seal-server/seal_service.h"

#include <cstddef>
#include <string>

namespace veqserver {

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 8123;      // 0 takes a free one
  std::string tls_cert; // PEM files; both empty for plain HTTP
  std::string tls_key;
  size_t max_body = 16u << 20; // larger request bodies are refused with 413
};

// Binds, prints "listening on http://HOST:PORT" (or https) as the first line of standard output,
// serves until SIGTERM or SIGINT arrives, then returns true. False with `error` when it cannot
// start.
bool ServeUntilStopped(SealService& service, const ListenOptions& options, std::string& error);

} // namespace veqserver
