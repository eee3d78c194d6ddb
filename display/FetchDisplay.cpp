#include "display/FetchDisplay.h"

#include "display/Watchdog.h"
#include "display/Zoom.h"
#include "platform/Error.h"
#include "platform/feed/Feed.h"
#include "platform/files/FileName.h"
#include "platform/files/LocalFile.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace display {
namespace {

using Timer = ViewerWindow::Timer;

// A stream whose parts are refused this many times in a row is ended: it brings nothing to show.
constexpr int kMaxRefusedParts = 5;

std::int32_t RefreshMs(const ViewerWindow& window) {
  return static_cast<std::int32_t>(window.TimerInterval(Timer::Refresh));
}

// Disarms the watchdog, and gives it back a still picture's interval if a stream's was in force,
// for the refresh that arms it next.
void DisarmWatchdog(ViewerWindow& window) {
  window.SetTimerEnabled(Timer::Watchdog, false);
  const std::uint32_t still = WatchdogMs(RefreshMs(window), false);
  const std::uint32_t stream = WatchdogMs(RefreshMs(window), true);
  if (still != stream && window.TimerInterval(Timer::Watchdog) == stream) {
    window.SetTimerInterval(Timer::Watchdog, still);
  }
}

// Watches a stream from the picture it has just shown: unless another follows within a stream's
// watchdog interval, the watchdog ends it with "!", whatever else its connection carries. The
// refresh ticks, which leave a flowing stream alone, never put that moment off.
void WatchStreamFromNow(ViewerWindow& window) {
  window.SetTimerEnabled(Timer::Watchdog, false);
  const std::uint32_t stream = WatchdogMs(RefreshMs(window), true);
  if (window.TimerInterval(Timer::Watchdog) != stream) {
    window.SetTimerInterval(Timer::Watchdog, stream);
  }
  window.SetTimerEnabled(Timer::Watchdog, true);
}

// The completion's end, once the picture is shown or has failed: empty a failed picture, disarm
// the watchdog (or, after a stream's picture, watch the stream from now), show the outcome, and
// capture the size of a channel waiting for its first good picture, or follow the new size of
// the channel shown. Skipped once a newer fetch has begun: its own completion tells how it went,
// and the watchdog keeps watching it.
void FinishCompletion(Viewer v, std::uint64_t fetch, const std::string& failure,
                      const SizeCapture& capture, bool stream,
                      const std::string& cacheFailure = {}) {
  ViewerWindow& window = v.window;
  if (fetch != v.feed.CurrentFetch()) return;
  if (!failure.empty()) window.ClearPicture();
  if (stream && failure.empty()) {
    WatchStreamFromNow(window);
  } else {
    DisarmWatchdog(window);
  }
  window.ShowLoadOutcome(failure, cacheFailure.empty() || !failure.empty()
                                      ? std::string()
                                      : "キャッシュに保存できませんでした: " + cacheFailure);
  if (!failure.empty()) return;
  if (v.state.CHNo != v.state.CHPrev) {
    if (capture) capture();
  } else {
    FollowPictureSize(v);
  }
}

// The end of a stream part's completion. A refused part leaves the watchdog running from the
// last part shown, so a stream of parts that are never shown, refused or too slow to decode
// before the next one comes, ends with "!" as a stall does, or earlier when refused in a row.
void FinishStreamPart(Viewer v, std::uint64_t fetch, const std::string& error,
                      const SizeCapture& capture) {
  ViewerWindow& window = v.window;
  int& refusedParts = v.state.refusedParts;
  if (fetch != v.feed.CurrentFetch()) return;
  if (error.empty()) {
    refusedParts = 0;
    FinishCompletion(v, fetch, error, capture, true);
    return;
  }
  window.ClearPicture();
  window.ShowLoadOutcome(error, {});
  if (++refusedParts < kMaxRefusedParts) return;
  refusedParts = 0;
  DisarmWatchdog(window);
  v.feed.Refuse("表示できる画像が届きません (" + std::to_string(kMaxRefusedParts) +
                " 個続けて表示できません: " + error + ")");
}

// A refresh has just been asked for: a live video it opened again shows the picture from before
// its first key frame, marked so.
void ShowVideoOpening(Viewer v) {
  if (v.feed.AwaitsFirstPicture()) v.window.ShowWaiting(v.state.CHNo, v.state.CurUrl);
}

// Whether the window shows, checked and decoded, what the picture's file holds as long as the
// download left it unchanged. A local file is read in place without any download to vouch for
// it, so it never counts as unchanged.
bool StillShown(const ViewerWindow& window, const FeedPicture& picture) {
  return !IsFileUrl(picture.url) && !picture.file.empty() && window.PictureSource() == picture.file;
}

// Warns, once a run, of a file the message names that is not named .jpg or .jpeg; whatever it
// holds is then taken as it comes. Returns whether the message's fetch is still the current one
// afterwards: while the warning was open, a newer fetch may have begun.
bool WarnOfExtension(Viewer v, const FeedMessage& message) {
  const FileKind kind = FileKindOf(message.file);
  if (kind == FileKind::kJpeg || kind == FileKind::kNameless) return true;
  if (v.program.ExtMsgFlg == 0) {
    v.window.ShowMessage(WrongExtensionMessage(ExtractFileExt(message.file)));
  }
  v.program.ExtMsgFlg = 1;
  return Current(v, message);
}

}  // namespace

void NavigateCurUrl(Viewer v) {
  v.state.refusedParts = 0;
  v.feed.Open(v.state.CurUrl);
  // The first fetch of a channel is watched as every refresh is: one that never ends is given up.
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

void ShowOpening(Viewer v) {
  if (v.state.CHNo != v.state.CHPrev || v.feed.AwaitsFirstPicture()) {
    v.window.ShowWaiting(v.state.CHNo, v.state.CurUrl);
  }
}

void SetRefreshInterval(Viewer v, std::int32_t milliseconds) {
  const std::uint32_t interval = milliseconds > 0 ? static_cast<std::uint32_t>(milliseconds) : 0;
  v.window.SetTimerInterval(Timer::Refresh, interval);
  v.window.SetTimerInterval(Timer::Watchdog, WatchdogMs(milliseconds, false));
}

void RefTimerTimer(Viewer v) {
  v.feed.Refresh();
  ShowVideoOpening(v);
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

void StpTimerTimer(Viewer v) {
  v.feed.Stop(true);
  DisarmWatchdog(v.window);
}

void RefreshNow(Viewer v) {
  v.window.SetTimerEnabled(Timer::Refresh, false);
  v.feed.Refresh();
  ShowVideoOpening(v);
  v.window.SetTimerEnabled(Timer::Refresh, true);
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

void StopFetch(Viewer v) {
  v.feed.Stop(false);
  DisarmWatchdog(v.window);
}

void Rest(Viewer v) {
  v.window.SetTimerEnabled(Timer::Refresh, false);
  DisarmWatchdog(v.window);
  // Ends a live stream, which would go on sending while nobody looks.
  v.feed.Stop(false);
}

void Wake(Viewer v) {
  v.feed.Refresh();
  ShowVideoOpening(v);
  v.window.SetTimerEnabled(Timer::Refresh, true);
  v.window.SetTimerEnabled(Timer::Watchdog, true);
}

bool Current(Viewer v, const FeedMessage& message) {
  return message.feed == &v.feed && message.fetch == v.feed.CurrentFetch();
}

void PictureArrived(Viewer v, const FeedPicture& picture, SizeCapture capture) {
  if (!Current(v, picture)) return;
  ViewerWindow& window = v.window;
  // The window outlives every completion it delivers (it drops them as it goes).
  const auto finish = [v, fetch = picture.fetch, capture](const std::string& error) {
    FinishCompletion(v, fetch, error, capture, false);
  };
  switch (picture.kind) {
    case FeedPicture::Kind::kFrame:
      window.ShowVideoPicture(picture.frame, picture.natural, v.state.CurUrl);
      FinishCompletion(v, picture.fetch, {}, capture, true);
      return;
    case FeedPicture::Kind::kPart:
      // JPEG content in memory, with no file to name or look up. The watchdog is armed until the
      // first part is shown (it stays armed when it already was).
      window.SetTimerEnabled(Timer::Watchdog, true);
      LoadPictureBytes(window, picture.bytes, picture.url,
                       [v, fetch = picture.fetch, capture](const std::string& error) {
                         FinishStreamPart(v, fetch, error, capture);
                       });
      return;
    case FeedPicture::Kind::kStill:
      if (!WarnOfExtension(v, picture)) return;
      if (!picture.changed && StillShown(window, picture)) {
        finish({});
        return;
      }
      if (!picture.cacheFailure.empty()) {
        // Downloaded whole but not kept: shown from memory all the same.
        LoadPictureBytes(window, picture.bytes, picture.url,
                         [v, fetch = picture.fetch, capture,
                          cacheFailure = picture.cacheFailure](const std::string& error) {
                           FinishCompletion(v, fetch, error, capture, false, cacheFailure);
                         });
        return;
      }
      LoadPictureFile(window, picture.file, finish, picture.bytes);
      return;
  }
}

bool FeedEnded(Viewer v, const FeedEnd& end) {
  if (!Current(v, end)) return false;
  // A file the fetch refused is never read: it may be a FIFO or a device.
  if (WarnOfExtension(v, end)) FinishCompletion(v, end.fetch, end.reason, {}, false);
  return true;
}

}  // namespace display
