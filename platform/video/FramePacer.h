#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "platform/Limits.h"

// When each decoded picture of a live camera is to be shown. A camera that sends its pictures
// as they are made has each shown as soon as it is decoded. One that sends several at once (a
// camera on Wi-Fi, an encoder whose P frame leaves with its B frames, a source that sends in
// lumps) has those of a burst spread out again by their timestamps, so that each is on screen
// for its own interval: the first on arrival, each next one its timestamp step after the one
// before. A burst's spread is foreseen from the wait before its first picture (what was held
// back then comes bunched after it) and learnt from the bursts of the last seconds. No picture
// is ever held longer than the widest of those spreads plus its own interval, nor longer than
// kMostHeld; a burst wider than kMostHeld is played evenly but faster, within it. A schedule that
// runs behind the pictures' arrival (after a stall in the network) catches up by playing the
// pictures that come on their own a little faster. A timestamp that goes back or leaps ahead of the
// arrivals starts the schedule anew. Pure: arrival times come from the caller, so every rule is
// testable without a clock.
class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kMostHeld = limits::kVideoPictureHold;

  // The time to show the picture decoded at arrival with the presentation timestamp stamp
  // (none: the stream has no timestamps); never before arrival, never before the previous
  // picture's time.
  Clock::time_point Due(Clock::time_point arrival, std::optional<Clock::duration> stamp);

 private:
  struct Burst {
    Clock::time_point ended;  // arrival of its last picture
    Clock::duration spread;   // its last picture's timestamp less its first's
  };
  // The widest burst spread seen lately, the one under way included.
  Clock::duration LearnedSpread(Clock::time_point now);

  bool started_ = false;
  Clock::time_point lastArrival_;
  Clock::duration lastStamp_{};
  Clock::time_point lastDue_;
  Clock::duration spread_{};    // of the burst under way, so far
  Clock::duration expected_{};  // of the burst under way, from the wait before it began
  std::deque<Burst> bursts_;    // ended lately, oldest first
};
