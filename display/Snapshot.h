#pragma once

#include <QDateTime>
#include <string>

// The snapshot's file name for a picture taken at `when` (local time): "Mok_" for the built-in
// channel, "NanoMi_" for any other, then yymmdd-hhnnss and ".jpg".
std::string SnapshotFileName(const QDateTime& when, bool builtInChannel);
