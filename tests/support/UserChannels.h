#pragma once

#include <cstdint>

// A user slot's refresh time, different from every other slot's and from the built-in 30000.
inline std::int32_t UserTimeMs(int slot) {
  return (slot + 10) * 1000;
}
