/*
 * Provides the real clock: wall-clock seconds from time(), and milliseconds from the monotonic
 * clock.
 */
#include "platform/sys/sys.h"

#include <ctime>

namespace veq::platform {

namespace {

class SystemClock : public Clock {
public:
  std::int64_t Now() override { return static_cast<std::int64_t>(std::time(nullptr)); }
  std::uint64_t TickCount() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated to whole milliseconds: 5 s plus 2,500,000 ns gives 5002.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
  }
};

} // namespace

std::unique_ptr<Clock> MakeSystemClock() {
  return std::make_unique<SystemClock>();
}

} // namespace veq::platform
