// The time page: the server time read from whatever the page named by "TimeStampURL" answers,
// through the download the system does (chunks, a text ending at its first NUL). A time is 0
// or inside the years the reader accepts.
#include "platform/registry/registry.h"
#include "src/control/control_settings.h"
#include "src/sources/server_data.h"
#include "tests/fuzz/fuzz_internet.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>

namespace {

veq::fuzz::AnsweringInternet& TimeServer() {
  static veq::fuzz::AnsweringInternet* internet = [] {
    auto& platform = veq::fuzz::SharedPlatform().platform();
    veq::platform::WriteStringValue(HKEY_LOCAL_MACHINE, veq::control::CompanyKeyPath(),
                                    "TimeStampURL", "http://127.0.0.1/time");
    return &veq::fuzz::SharedInternet(platform);
  }();
  return *internet;
}

// 1971-01-01 and 2038-01-01 in UTC, a day's margin either side for the zone.
constexpr std::int64_t kEarliest = 31536000 - 86400;
constexpr std::int64_t kLatest = 2145916800 + 86400;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TimeServer().Answer(200, std::string(reinterpret_cast<const char*>(data), size));
  veq::sources::CGetESealServerData server;
  const std::int64_t time = server.GetServerTime();
  if (time != 0 && (time < kEarliest || time > kLatest))
    std::abort();
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  TimeServer();
  return {"2010-01-02 03:04:05", "2010-01-02", "  \r\n2037-12-31 23:59:59.123 CST\r\n",
          "1971-01-01 00:00:00", std::string(3300, ' ') + "2010-01-02"};
}

} // namespace veq::fuzz
