#pragma once

#include <cstdint>

// How long the watchdog `StpTimer` waits before it gives up on a fetch and marks "!".
namespace display {

// The watchdog's interval for a refresh interval of refreshMs (0 or less: a channel fetched once
// per change). A still picture's fetch, watched from the refresh that starts it, must end
// before the next refresh would begin another. A stream is watched from the last picture it
// brought, and may take one whole interval for the next, as a still camera does.
std::uint32_t WatchdogMs(std::int32_t refreshMs, bool stream);

}  // namespace display
