#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <cstdint>

// What /proc tells of a process, for tests that look for growth and for the benchmarks.

// One process's figures at one moment.
struct ProcessStats {
  double cpuMs = 0;            // CPU time of its threads (user and system)
  double rssMb = 0;            // resident set now
  double peakRssMb = 0;        // highest resident set so far
  double ussMb = 0;            // unique set: resident pages no other process shares
  double pssMb = 0;            // proportional set: each resident page over the processes sharing it
  double anonymousMb = 0;      // resident memory the process made itself (no file behind it)
  long voluntarySwitches = 0;  // times its living threads gave up the CPU to wait
};

// Reads pid's figures; all zero when the process is gone.
ProcessStats ReadProcessStats(pid_t pid);

// This process's resident memory in bytes.
std::int64_t ResidentBytes();

// This process's highest resident memory since the last ResetPeakResident (or start), in bytes.
std::int64_t PeakResidentBytes();

// Starts a new peak for PeakResidentBytes; false when the kernel does not allow it.
bool ResetPeakResident();

// Number of this process's open file descriptors.
int OpenFileDescriptors();

// Number of this process's threads.
int ThreadCount();

// Names of the files in folder and in every folder below it, relative to folder, sorted.
QStringList FilesUnder(const QString& folder);
