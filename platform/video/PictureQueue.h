#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "platform/Limits.h"

class VideoPicture;

// A decoded picture scaled for showing, with the time it is to be shown (FramePacer.h).
struct PacedPicture {
  QImage picture;                             // at the size shown when it was made
  std::shared_ptr<const VideoPicture> frame;  // as decoded, for a snapshot of what is shown
  QSize natural;                              // the video's size in it
  std::chrono::steady_clock::time_point due;
};

// The pictures of one session waiting for their time, oldest first, bounded in number and in
// bytes. Not thread-safe: its owner guards it.
class PictureQueue {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMostPictures = limits::kVideoPicturesWaiting;
  static constexpr qsizetype kMostBytes = limits::kVideoPictureBytesWaiting;

  // Adds picture after the others, which must not be due later; the oldest go as long as it
  // would hold more than the limits allow (the viewer fell far behind).
  void Push(PacedPicture picture);
  // The time of the oldest picture waiting; none when none waits.
  std::optional<Clock::time_point> NextDue() const;
  // Takes the newest picture whose time has come by now; the older ones due go unshown (the
  // viewer fell behind them). None when no picture's time has come.
  std::optional<PacedPicture> Take(Clock::time_point now);
  // Pictures that went unshown so far, by Push or by Take.
  std::size_t Dropped() const { return dropped_; }

 private:
  void PopOldest();

  std::deque<PacedPicture> pictures_;
  qsizetype bytes_ = 0;
  std::size_t dropped_ = 0;
};
