#pragma once

#include <QDateTime>
#include <string>

#include "state/ViewerState.h"

// Snapshots of the picture to the desktop. Every operation runs on the UI thread and acts on the
// window only through ViewerWindow.
namespace display {

// The snapshot's file name for a picture taken at `when` (local time): "Mok_" for the built-in
// channel, "NanoMi_" for any other, then yymmdd-hhnnss and ".jpg".
std::string SnapshotFileName(const QDateTime& when, bool builtInChannel);
// Saves `CurUrl`'s content to the desktop under the snapshot name of this moment: a live
// stream's newest part as it is held, a live video's newest picture at its natural size,
// anything else downloaded anew.
void CapBtnClick(Viewer v);

}  // namespace display
