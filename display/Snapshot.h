#pragma once

#include <QDateTime>
#include <string>

#include "state/ViewerState.h"

// Snapshots of the picture to the desktop. Every operation runs on the UI thread.
namespace display {

// The snapshot's file name for a picture taken at `when` (local time): "Mok_" for the built-in
// channel, "NanoMi_" for any other, then yymmdd-hhnnss and ".jpg".
std::string SnapshotFileName(const QDateTime& when, bool builtInChannel);
// Saves the picture the window's feed shows to the desktop under the snapshot name of this
// moment (see Feed::Snapshot).
void CapBtnClick(Viewer v);

}  // namespace display
