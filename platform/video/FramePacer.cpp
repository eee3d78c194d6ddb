#include "platform/video/FramePacer.h"

#include <algorithm>

namespace {

using Clock = FramePacer::Clock;

// How long an ended burst's spread still paces the bursts after it: a few of a camera's lumps.
constexpr auto kRememberBursts = std::chrono::seconds(2);
// How much faster than their timestamps pictures that come on their own are played while the
// schedule runs behind them.
constexpr double kCatchUp = 0.25;

}  // namespace

Clock::duration FramePacer::LearnedSpread(Clock::time_point now) {
  while (!bursts_.empty() && now - bursts_.front().ended > kRememberBursts) bursts_.pop_front();
  Clock::duration widest = std::max(spread_, expected_);
  for (const Burst& burst : bursts_) widest = std::max(widest, burst.spread);
  return widest;
}

Clock::time_point FramePacer::Due(Clock::time_point arrival, std::optional<Clock::duration> stamp) {
  const Clock::duration step = stamp ? *stamp - lastStamp_ : Clock::duration{};
  const Clock::duration arrivalStep = arrival - lastArrival_;
  // Stamps that go back, or run ahead of the arrivals by more than any picture is held, belong
  // to a clock that jumped: nothing before says when to show what comes after.
  if (!started_ || !stamp || step <= Clock::duration{} || step - arrivalStep > kMostHeld) {
    started_ = stamp.has_value();
    spread_ = {};
    expected_ = {};
    bursts_.clear();
    lastArrival_ = arrival;
    lastStamp_ = stamp.value_or(Clock::duration{});
    lastDue_ = std::max(arrival, lastDue_);
    return lastDue_;
  }
  // A picture that came in less than half its timestamp step after the one before came with it.
  const bool bunched = arrivalStep * 2 < step;
  if (bunched) {
    spread_ += step;
  } else {
    if (spread_ > Clock::duration{}) bursts_.push_back({lastArrival_, spread_});
    spread_ = {};
    // What was held back in the wait before this picture comes right after it, bunched.
    expected_ = std::max(Clock::duration{}, arrivalStep - step);
  }
  const Clock::duration learned = LearnedSpread(arrival);
  // A burst wider than the longest hold is played evenly within it.
  const double pace = learned > kMostHeld ? double(kMostHeld.count()) / double(learned.count()) : 1;
  auto gap = std::chrono::duration_cast<Clock::duration>(step * pace);
  if (!bunched) gap -= std::chrono::duration_cast<Clock::duration>(gap * kCatchUp);
  // A schedule still behind after a burst catches up within the hold that burst allowed.
  const Clock::duration mostHeld = std::min(kMostHeld, learned + step);
  const Clock::time_point due =
      std::max(std::min(std::max(arrival, lastDue_ + gap), arrival + mostHeld), lastDue_);
  lastArrival_ = arrival;
  lastStamp_ = *stamp;
  lastDue_ = due;
  return due;
}
