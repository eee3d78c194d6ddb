#pragma once

#include <sys/types.h>

// What /proc tells of a running process.
struct ProcessStats {
  double cpuMs = 0;            // CPU time of its threads (user and system)
  double rssMb = 0;            // resident set now
  double peakRssMb = 0;        // highest resident set so far
  long voluntarySwitches = 0;  // times its living threads gave up the CPU to wait
};

// Reads pid's figures; all zero when the process is gone.
ProcessStats ReadProcessStats(pid_t pid);
