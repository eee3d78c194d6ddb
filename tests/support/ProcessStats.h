#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// What this process holds right now, read from /proc, for tests that look for growth.

// Resident memory in bytes.
std::int64_t ResidentBytes();

// The highest resident memory since the last ResetPeakResident (or since start), in bytes.
std::int64_t PeakResidentBytes();

// Starts a new peak for PeakResidentBytes; false when the kernel does not allow it.
bool ResetPeakResident();

// Number of open file descriptors.
int OpenFileDescriptors();

// Names of the files in folder and in every folder below it, relative to folder, sorted.
QStringList FilesUnder(const QString& folder);
