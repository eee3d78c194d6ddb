#include "display/Display.h"
#include "platform/Error.h"
#include "platform/UrlCache.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace display {
namespace {

using Timer = ViewerWindow::Timer;

// Used for the watchdog while the refresh interval is 0 (a channel fetched once per change).
constexpr std::int32_t kIdleWatchdogMs = 25000;

// The completion's end, once the picture is shown or has failed: disarm the watchdog, show
// the outcome, and capture the size of a channel waiting for its first good picture.
void FinishCompletion(ViewerWindow& window, const std::string& failure) {
  window.SetTimerEnabled(Timer::Watchdog, false);
  window.ShowLoadOutcome(failure);
  if (failure.empty() && CHNo != CHPrev) window.ImgSizeCap();
}

// Whether the window shows, checked and decoded, what CacheFile holds as long as the download
// left it unchanged. A local file is read in place without any download to vouch for it, so
// it never counts as unchanged.
bool StillShown(const ViewerWindow& window) {
  const bool localFile = CurUrl.find("file:/") != std::string::npos;
  return !localFile && window.PictureSource() == CacheFile && !CacheFile.empty();
}

}  // namespace

void NavigateCurUrl(ViewerWindow& window) {
  window.Navigate(CurUrl);
}

void SetRefreshInterval(ViewerWindow& window, std::int32_t milliseconds) {
  const std::uint32_t interval = milliseconds > 0 ? static_cast<std::uint32_t>(milliseconds) : 0;
  window.SetTimerInterval(Timer::Refresh, interval);
  window.SetTimerInterval(Timer::Watchdog, interval
                                               ? static_cast<std::uint32_t>(interval * 9ULL / 10)
                                               : kIdleWatchdogMs);
}

void RefTimerTimer(ViewerWindow& window) {
  window.Refresh();
  window.SetTimerEnabled(Timer::Watchdog, true);
}

void StpTimerTimer(ViewerWindow& window) {
  window.Stop(true);
  window.SetTimerEnabled(Timer::Watchdog, false);
}

void RefreshNow(ViewerWindow& window) {
  window.SetTimerEnabled(Timer::Refresh, false);
  window.Refresh();
  window.SetTimerEnabled(Timer::Refresh, true);
  window.SetTimerEnabled(Timer::Watchdog, true);
}

void StopFetch(ViewerWindow& window) {
  window.Stop(false);
  window.SetTimerEnabled(Timer::Watchdog, false);
}

void DownloadComplete(ViewerWindow& window, const FetchOutcome& outcome) {
  // Taken before anything can open a dialog, whose loop may deliver the next completion.
  const bool sameBytes = outcome.failure.empty() && !outcome.changed;
  CacheFile = LookupCacheFile(CurUrl);
  const std::string ext = ExtractFileExt(CacheFile);
  if (!ext.empty() && !IsJpegExtension(ext)) {
    if (ExtMsgFlg == 0) window.ShowMessage(WrongExtensionMessage(ext));
    ExtMsgFlg = 1;
  }
  if (sameBytes && StillShown(window)) {
    FinishCompletion(window, {});
    return;
  }
  // The window outlives every completion it delivers (it drops them as it goes).
  LoadPictureFile(window, CacheFile, [&window, reason = outcome.failure](const std::string& error) {
    if (error.empty()) {
      FinishCompletion(window, {});
      return;
    }
    window.ClearPicture();
    FinishCompletion(window, reason.empty() ? error : reason);
  });
}

}  // namespace display
