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

// The completion's end, once the picture is shown or has failed: empty a failed picture, disarm
// the watchdog, show the outcome, and capture the size of a channel waiting for its first good
// picture. Skipped once a newer fetch has begun: its own completion tells how it went, and the
// watchdog keeps watching it.
void FinishCompletion(Viewer v, std::uint64_t fetch, const std::string& failure,
                      const SizeCapture& capture, const std::string& cacheFailure = {}) {
  ViewerWindow& window = v.window;
  if (fetch != window.CurrentFetch()) return;
  if (!failure.empty()) window.ClearPicture();
  window.SetTimerEnabled(Timer::Watchdog, false);
  window.ShowLoadOutcome(failure, cacheFailure.empty() || !failure.empty()
                                      ? std::string()
                                      : "キャッシュに保存できませんでした: " + cacheFailure);
  if (failure.empty() && v.state.CHNo != v.state.CHPrev) capture();
}

// The end of a stream part's completion. A refused part leaves the watchdog running from the
// first part not shown, so a stream of parts that are never shown, refused or too slow to decode
// before the next one comes, ends with "!" as a late fetch does, or earlier when refused in a row.
void FinishStreamPart(Viewer v, std::uint64_t fetch, const std::string& error,
                      const SizeCapture& capture) {
  ViewerWindow& window = v.window;
  int& refusedParts = v.state.refusedParts;
  if (fetch != window.CurrentFetch()) return;
  if (error.empty()) {
    refusedParts = 0;
    FinishCompletion(v, fetch, error, capture);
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

void NavigateCurUrl(Viewer v) {
  v.state.refusedParts = 0;
  v.window.Navigate(v.state.CurUrl);
  // The first fetch of a channel is watched as every refresh is: one that never ends is given up.
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

void SetRefreshInterval(Viewer v, std::int32_t milliseconds) {
  const std::uint32_t interval = milliseconds > 0 ? static_cast<std::uint32_t>(milliseconds) : 0;
  v.window.SetTimerInterval(Timer::Refresh, interval);
  v.window.SetTimerInterval(Timer::Watchdog, interval
                                                 ? static_cast<std::uint32_t>(interval * 9ULL / 10)
                                                 : kIdleWatchdogMs);
}

void RefTimerTimer(Viewer v) {
  v.window.Refresh();
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

void StpTimerTimer(Viewer v) {
  v.window.Stop(true);
  v.window.SetTimerEnabled(Timer::Watchdog, false);
}

void RefreshNow(Viewer v) {
  v.window.SetTimerEnabled(Timer::Refresh, false);
  v.window.Refresh();
  v.window.SetTimerEnabled(Timer::Refresh, true);
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

void StopFetch(Viewer v) {
  v.window.Stop(false);
  v.window.SetTimerEnabled(Timer::Watchdog, false);
}

void Rest(Viewer v) {
  v.window.SetTimerEnabled(Timer::Refresh, false);
  v.window.SetTimerEnabled(Timer::Watchdog, false);
  // Ends a live stream, which would go on sending while nobody looks.
  v.window.Stop(false);
}

void Wake(Viewer v) {
  v.window.Refresh();
  v.window.SetTimerEnabled(Timer::Refresh, true);
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

void VideoPictureComplete(Viewer v, std::uint64_t fetch, const QImage& picture, QSize natural,
                          const SizeCapture& capture) {
  if (fetch != v.window.CurrentFetch()) return;
  v.window.ShowVideoPicture(picture, natural, v.state.CurUrl);
  FinishCompletion(v, fetch, {}, capture);
}

void DownloadComplete(Viewer v, const DownloadOutcome& outcome, SizeCapture capture) {
  ViewerWindow& window = v.window;
  // A fetch superseded since by a refresh or a channel change says nothing of what is shown now.
  if (outcome.fetch != window.CurrentFetch()) return;
  // The window outlives every completion it delivers (it drops them as it goes).
  const auto finish = [v, fetch = outcome.fetch, capture](const std::string& error) {
    FinishCompletion(v, fetch, error, capture);
  };
  if (!outcome.part.isEmpty()) {
    // A live stream's part: JPEG content in memory, with no file to name or look up.
    // Armed until a part is shown (it stays armed when it already was).
    window.SetTimerEnabled(Timer::Watchdog, true);
    LoadPictureBytes(window, outcome.part, outcome.url,
                     [v, fetch = outcome.fetch, capture](const std::string& error) {
                       FinishStreamPart(v, fetch, error, capture);
                     });
    return;
  }
  // A file the fetch refused is never read: it may be a FIFO or a device.
  const std::string& failure = outcome.failure;
  const bool sameBytes = failure.empty() && !outcome.changed;
  const std::string ext = ExtractFileExt(outcome.cacheFile);
  if (!ext.empty() && !IsJpegExtensionExactly(ext)) {
    if (v.program.ExtMsgFlg == 0) window.ShowMessage(WrongExtensionMessage(ext));
    v.program.ExtMsgFlg = 1;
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
                     [v, fetch = outcome.fetch, capture,
                      cacheFailure = outcome.cacheFailure](const std::string& error) {
                       FinishCompletion(v, fetch, error, capture, cacheFailure);
                     });
    return;
  }
  LoadPictureFile(window, outcome.cacheFile, finish, outcome.body);
}

}  // namespace display
