/*
 * Turns a channel's refresh interval into its fetch timeout.
 */
#include "display/Watchdog.h"

#include "platform/Limits.h"

namespace display {

std::uint32_t WatchdogMs(std::int32_t refreshMs, bool stream) {
  if (refreshMs <= 0) return static_cast<std::uint32_t>(limits::kIdleWatchdog.count());
  const auto interval = static_cast<std::uint32_t>(refreshMs);
  // 5000 ms gives a still 4500; 9ULL keeps long intervals from overflowing 32 bits.
  return stream ? interval : static_cast<std::uint32_t>(interval * 9ULL / 10);
}

}  // namespace display
