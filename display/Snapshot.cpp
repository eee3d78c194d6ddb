#include "display/Snapshot.h"

#include "platform/files/AppPaths.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace display {

std::string SnapshotFileName(const QDateTime& when, bool builtInChannel) {
  const std::string stamp = when.toString(QStringLiteral("yyMMdd-HHmmss")).toStdString();
  return (builtInChannel ? "Mok_" : "NanoMi_") + stamp + ".jpg";
}

void CapBtnClick(Viewer v) {
  ViewerWindow& window = v.window;
  const std::string& CurUrl = v.state.CurUrl;
  const QDateTime now = QDateTime::currentDateTime();
  const bool builtIn = CurUrl == v.program.DefUrl;
  const std::string file = GetDesktopPath() + "/" + SnapshotFileName(now, builtIn);
  // A stream never ends, so what it shows is saved instead of downloading it (a video, which
  // gives no file, at its natural size).
  const QByteArray part = window.StreamPicture();
  if (!part.isEmpty()) {
    window.SaveToFile(part, file);
  } else if (!window.SaveVideoPicture(file)) {
    window.DownloadToFile(CurUrl, file);
  }
}

}  // namespace display
