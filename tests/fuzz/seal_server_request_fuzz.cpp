// The seal server's side: each request body as the server reads it (JSON, the access code, the
// login, an upload's fields and content), against a store with one user and one seal. The
// first input byte picks the page, the rest is the body. Every answer is a status and, for
// JSON answers, a JSON body.
#include "seal-server/seal_crypto.h"
#include "seal-server/seal_service.h"
#include "seal-server/store.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

constexpr const char* kPages[] = {"/api/check-user",  "/api/fingerprint", "/api/upload",
                                  "/api/upload-flag", "/api/seal-data",   "/api/other"};
constexpr std::size_t kPageCount = sizeof kPages / sizeof kPages[0];

veqserver::SealService& TheService() {
  static veqserver::SealService* service = [] {
    auto& platform = veq::fuzz::SharedPlatform();
    std::string error;
    auto database = veqserver::OpenSqlite(platform.path("seal-server.db"), error);
    if (!database)
      std::abort();
    auto* store = new veqserver::Store(std::move(database)); // lives until exit
    if (!store->Migrate())
      std::abort();
    veqserver::User user;
    user.name = "user";
    user.ident = "ID-0001";
    user.fingerprint = "FP-DATA";
    veqserver::HashPassword("password", user.password_hash, error);
    store->AddUser(user);
    veqserver::Seal seal;
    seal.name = "seal";
    seal.image = "\x89PNG\r\n\x1a\n";
    seal.signature = "ink";
    seal.signature_is_ink = true;
    store->AddSeal(seal, user.id);
    veqserver::ServiceOptions options;
    options.data_dir = platform.path("seal-server-data");
    options.key_secret = "fuzz key secret";
    options.lockout_after = 1 << 30; // a search sends many wrong passwords
    options.delay_step_ms = 0;
    options.max_delay_ms = 0;
    return new veqserver::SealService(*store, options);
  }();
  return *service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const veqserver::Response response =
      TheService().Post(kPages[data[0] % kPageCount], body, "127.0.0.1");
  if (response.status < 200 || response.status > 599)
    std::abort();
  if (response.content_type == "application/json" && !nlohmann::json::accept(response.body))
    std::abort();
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  TheService();
  const std::string login = R"("access_code":"8302617","user":"user","password":"password")";
  return {std::string(1, '\0') + "{" + login + "}",
          std::string(1, '\1') + "{" + login + "}",
          std::string(1, '\2') + "{" + login +
              R"(,"status":"1","flag":"0","file_name":"a.docx","content_base64":"UEsDBA=="})",
          std::string(1, '\3') + R"({"access_code":"8302617"})",
          std::string(1, '\4') + "{" + login + "}",
          std::string(1, '\0') + R"({"access_code":"8302617","user":"user","password":"wrong"})"};
}

} // namespace veq::fuzz
