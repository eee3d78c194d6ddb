/*
 * Wraps a QTimer whose timeout is passed on as OnTimer; both setters ignore an unchanged value and
 * leave starting the countdown to Restart.
 */
#include "platform/ui/Timer.h"

#include <algorithm>
#include <climits>

TTimer::TTimer(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TTimer::OnTimer);
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (enabled_) Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled_) {
    Restart();
  } else {
    timer_.stop();
  }
}

void TTimer::Restart() {
  timer_.stop();
  // A QTimer started with 0 would fire on every pass of the event loop, so it stays stopped.
  if (interval_ == 0) return;
  // QTimer counts in int milliseconds; longer intervals wait as long as it can.
  timer_.start(static_cast<int>(std::min<std::uint32_t>(interval_, INT_MAX)));
}

#include "moc_Timer.cpp"
