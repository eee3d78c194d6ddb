#include "display/Snapshot.h"

#include "platform/AppPaths.h"
#include "platform/Shell.h"
#include "viewer/Form1.h"
#include "viewer/ViewerState.h"

std::string SnapshotFileName(const QDateTime& when, bool builtInChannel) {
  const std::string stamp = when.toString(QStringLiteral("yyMMdd-HHmmss")).toStdString();
  return (builtInChannel ? "Mok_" : "NanoMi_") + stamp + ".jpg";
}

void TForm1::CapBtnClick() {
  const QDateTime now = QDateTime::currentDateTime();
  const bool builtIn = CurUrl == DefUrl();
  const std::string file = GetDesktopPath() + "/" + SnapshotFileName(now, builtIn);
  DomEvent1->DownloadToFile(CurUrl, file);
}
