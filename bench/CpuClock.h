#pragma once

#include <time.h>

// CPU time so far, in milliseconds, of the calling thread (clock CLOCK_THREAD_CPUTIME_ID) or of
// the whole process (CLOCK_PROCESS_CPUTIME_ID).
inline double CpuMs(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
