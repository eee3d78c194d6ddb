/*
 * Keeps the largest gap between ticks of a precise timer. A held thread delays the next tick, so a
 * 42 ms gap reads as 37 ms late.
 */
#include "bench/stall/Heartbeat.h"

#include <algorithm>

Heartbeat::Heartbeat() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &Heartbeat::Tick);
}

void Heartbeat::Start() {
  clock_.start();
  lastTickNs_ = 0;
  worstGapNs_ = 0;
  timer_.start();
}

void Heartbeat::Stop() {
  // Closes the last gap, so a hold just before stopping is counted.
  Tick();
  timer_.stop();
}

void Heartbeat::Tick() {
  const qint64 now = clock_.nsecsElapsed();
  worstGapNs_ = std::max(worstGapNs_, now - lastTickNs_);
  lastTickNs_ = now;
}

double Heartbeat::WorstLatenessMs() const {
  // Without a Start the clock is invalid and the result is 0.
  const qint64 pending = clock_.isValid() ? clock_.nsecsElapsed() - lastTickNs_ : 0;
  const double gapMs = static_cast<double>(std::max(worstGapNs_, pending)) / 1e6;
  return std::max(0.0, gapMs - kIntervalMs);
}
