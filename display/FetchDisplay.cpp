#include "display/FetchDisplay.h"

#include "platform/Error.h"
#include "platform/files/FileName.h"
#include "platform/files/LocalFile.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace display {
namespace {

using Timer = ViewerWindow::Timer;

// Used for the watchdog while the refresh interval is 0 (a channel fetched once per change).
constexpr std::int32_t kIdleWatchdogMs = 25000;
// A stream whose parts are refused this many times in a row is ended: it brings nothing to show.
constexpr int kMaxRefusedParts = 5;
// The stream parts refused since the last one shown.
int refusedParts = 0;

// The completion's end, once the picture is shown or has failed: empty a failed picture, disarm
// the watchdog, show the outcome, and capture the size of a channel waiting for its first good
// picture. Skipped once a newer fetch has begun: its own completion tells how it went, and the
// watchdog keeps watching it.
void FinishCompletion(ViewerWindow& window, std::uint64_t fetch, const std::string& failure,
                      const SizeCapture& capture, const std::string& cacheFailure = {}) {
  if (fetch != window.CurrentFetch()) return;
  if (!failure.empty()) window.ClearPicture();
  window.SetTimerEnabled(Timer::Watchdog, false);
  window.ShowLoadOutcome(failure, cacheFailure.empty() || !failure.empty()
                                      ? std::string()
                                      : "キャッシュに保存できませんでした: " + cacheFailure);
  if (failure.empty() && CHNo != CHPrev) capture();
}

// The end of a stream part's completion. A refused part leaves the watchdog running from the
// first part not shown, so a stream of parts that are never shown, refused or too slow to decode
// before the next one comes, ends with "!" as a late fetch does, or earlier when refused in a row.
void FinishStreamPart(ViewerWindow& window, std::uint64_t fetch, const std::string& error,
                      const SizeCapture& capture) {
  if (fetch != window.CurrentFetch()) return;
  if (error.empty()) {
    refusedParts = 0;
    FinishCompletion(window, fetch, error, capture);
    return;
  }
  window.ClearPicture();
  window.ShowLoadOutcome(error, {});
  if (++refusedParts < kMaxRefusedParts) return;
  refusedParts = 0;
  window.SetTimerEnabled(Timer::Watchdog, false);
  window.Refuse("表示できる画像が届きません (" + std::to_string(kMaxRefusedParts) +
                " 個続けて表示できません: " + error + ")");
}

// Whether the window shows, checked and decoded, what the outcome's file holds as long as the
// download left it unchanged. A local file is read in place without any download to vouch for
// it, so it never counts as unchanged.
bool StillShown(const ViewerWindow& window, const DownloadOutcome& outcome) {
  return !IsFileUrl(outcome.url) && !outcome.cacheFile.empty() &&
         window.PictureSource() == outcome.cacheFile;
}

}  // namespace

void NavigateCurUrl(ViewerWindow& window) {
  refusedParts = 0;
  window.Navigate(CurUrl);
  // The first fetch of a channel is watched as every refresh is: one that never ends is given up.
  window.SetTimerEnabled(Timer::Watchdog, true);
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

void Rest(ViewerWindow& window) {
  window.SetTimerEnabled(Timer::Refresh, false);
  window.SetTimerEnabled(Timer::Watchdog, false);
  // Ends a live stream, which would go on sending while nobody looks.
  window.Stop(false);
}

void Wake(ViewerWindow& window) {
  window.Refresh();
  window.SetTimerEnabled(Timer::Refresh, true);
  window.SetTimerEnabled(Timer::Watchdog, true);
}

void VideoPictureComplete(ViewerWindow& window, std::uint64_t fetch, const QImage& picture,
                          QSize natural, const SizeCapture& capture) {
  if (fetch != window.CurrentFetch()) return;
  CacheFile.clear();
  window.ShowVideoPicture(picture, natural, CurUrl);
  FinishCompletion(window, fetch, {}, capture);
}

void DownloadComplete(ViewerWindow& window, const DownloadOutcome& outcome, SizeCapture capture) {
  // A fetch superseded since by a refresh or a channel change says nothing of what is shown now.
  if (outcome.fetch != window.CurrentFetch()) return;
  // The window outlives every completion it delivers (it drops them as it goes).
  const auto finish = [&window, fetch = outcome.fetch, capture](const std::string& error) {
    FinishCompletion(window, fetch, error, capture);
  };
  if (!outcome.part.isEmpty()) {
    // A live stream's part: JPEG content in memory, with no file to name or look up.
    CacheFile.clear();
    // Armed until a part is shown (it stays armed when it already was).
    window.SetTimerEnabled(Timer::Watchdog, true);
    LoadPictureBytes(window, outcome.part, outcome.url,
                     [&window, fetch = outcome.fetch, capture](const std::string& error) {
                       FinishStreamPart(window, fetch, error, capture);
                     });
    return;
  }
  // A file the fetch refused is never read: it may be a FIFO or a device.
  const std::string& failure = outcome.failure;
  const bool sameBytes = failure.empty() && !outcome.changed;
  CacheFile = outcome.cacheFile;
  const std::string ext = ExtractFileExt(outcome.cacheFile);
  if (!ext.empty() && !IsJpegExtensionExactly(ext)) {
    if (ExtMsgFlg == 0) window.ShowMessage(WrongExtensionMessage(ext));
    ExtMsgFlg = 1;
    // While the message was open, a newer fetch may have begun.
    if (outcome.fetch != window.CurrentFetch()) return;
  }
  if (!failure.empty() || (sameBytes && StillShown(window, outcome))) {
    finish(failure);
    return;
  }
  if (!outcome.cacheFailure.empty()) {
    // Downloaded whole but not kept: shown from memory all the same.
    LoadPictureBytes(window, outcome.body, outcome.url,
                     [&window, fetch = outcome.fetch, capture,
                      cacheFailure = outcome.cacheFailure](const std::string& error) {
                       FinishCompletion(window, fetch, error, capture, cacheFailure);
                     });
    return;
  }
  LoadPictureFile(window, outcome.cacheFile, finish, outcome.body);
}

}  // namespace display
