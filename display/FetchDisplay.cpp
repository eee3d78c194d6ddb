#include <QDateTime>
#include <QLabel>

#include "display/PictureFile.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileName.h"
#include "platform/ImageControl.h"
#include "platform/LocalFile.h"
#include "platform/UrlCache.h"
#include "platform/WebBrowser.h"
#include "viewer/Form1.h"
#include "viewer/ViewerState.h"

namespace {
// Used for the watchdog while the refresh interval is 0 (a channel fetched once per change).
constexpr std::int32_t kIdleWatchdogMs = 25000;

QString LastUpdatedText(const QDateTime& when) {
  return QStringLiteral("最終更新: ") + when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Whether image shows, checked and decoded, what CacheFile holds as long as the download left
// it unchanged. A local file is read in place without any download to vouch for it, so it
// never counts as unchanged.
bool StillShown(const TImage& image) {
  const bool localFile = IsFileUrl(CurUrl);
  return !localFile && !image.Empty() && image.Source() == CacheFile;
}
}  // namespace

void TForm1::NavigateCurUrl() {
  UIWebBrowser1->Navigate(CurUrl);
}

void TForm1::SetRefreshInterval(std::int32_t milliseconds) {
  const std::uint32_t interval = milliseconds > 0 ? static_cast<std::uint32_t>(milliseconds) : 0;
  RefTimer->SetInterval(interval);
  // The watchdog gives up on a fetch before the next refresh would start one.
  StpTimer->SetInterval(interval ? static_cast<std::uint32_t>(interval * 9ULL / 10)
                                 : kIdleWatchdogMs);
}

void TForm1::RefTimerTimer() {
  UIWebBrowser1->Refresh();
  StpTimer->SetEnabled(true);
}

void TForm1::StpTimerTimer() {
  UIWebBrowser1->StopOverdue();
  StpTimer->SetEnabled(false);
}

void TForm1::PopMnuRefClick() {
  RefTimer->SetEnabled(false);
  UIWebBrowser1->Refresh();
  RefTimer->SetEnabled(true);
  StpTimer->SetEnabled(true);
}

void TForm1::PopMnuStpClick() {
  UIWebBrowser1->Stop();
  StpTimer->SetEnabled(false);
}

void TForm1::UIWebBrowser1DownloadComplete() {
  // Taken before anything can open a dialog, whose loop may deliver the next completion.
  // A file the fetch refused is never read: it may be a FIFO or a device.
  std::string failure = UIWebBrowser1->LastFailure();
  const bool sameBytes = failure.empty() && !UIWebBrowser1->LastChanged();
  CacheFile = LookupCacheFile(CurUrl);
  const std::string ext = ExtractFileExt(CacheFile);
  if (!ext.empty() && !IsJpegExtensionExactly(ext)) {
    if (ExtMsgFlg == 0) ShowMessage(WrongExtensionMessage(ext));
    ExtMsgFlg = 1;
  }
  if (failure.empty() && !(sameBytes && StillShown(*Image1))) {
    try {
      LoadPictureFile(*Image1, CacheFile);
    } catch (const Error& error) {
      failure = error.what();
    }
  }
  if (!failure.empty()) Image1->Clear();
  StpTimer->SetEnabled(false);
  ErrLbl->setText(failure.empty() ? QString() : QStringLiteral("!"));
  ErrLbl->setToolTip(QString::fromStdString(failure));
  // The time the shown picture was last confirmed fresh, so a stale one is never taken as live.
  if (failure.empty()) Image1->setToolTip(LastUpdatedText(QDateTime::currentDateTime()));
  if (failure.empty() && CHNo != CHPrev) ImgSizeCap();
}
