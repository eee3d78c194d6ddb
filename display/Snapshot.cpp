/*
 * Builds a time-stamped JPEG path on the desktop and has the window's feed save its picture there.
 */
#include "display/Snapshot.h"

#include "platform/feed/Feed.h"
#include "platform/files/AppPaths.h"
#include "state/ViewerState.h"

namespace display {

std::string SnapshotFileName(const QDateTime& when, bool builtInChannel) {
  // Resolution is one second: two snapshots of the same kind within it share a name.
  const std::string stamp = when.toString(QStringLiteral("yyMMdd-HHmmss")).toStdString();
  return (builtInChannel ? "Mok_" : "NanoMi_") + stamp + ".jpg";
}

void CapBtnClick(Viewer v) {
  const QDateTime now = QDateTime::currentDateTime();
  const bool builtIn = v.state.CurUrl == v.program.DefUrl;
  v.feed.Snapshot(GetDesktopPath() + "/" + SnapshotFileName(now, builtIn));
}

}  // namespace display
