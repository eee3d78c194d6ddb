#pragma once

// The window's `RefTimer` and `StpTimer`: the refresh timer and the watchdog.

#include <QObject>
#include <QTimer>
#include <cstdint>

// A timer with the rules the viewer relies on: enabling an enabled timer or setting the interval
// it already has changes nothing; a different interval on an enabled timer restarts the
// countdown; enabling a disabled one starts a full interval; an interval of 0 never fires.
class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr);

  // Milliseconds between ticks.
  void SetInterval(std::uint32_t milliseconds);
  std::uint32_t Interval() const { return interval_; }

  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }

  // True while a countdown is running (enabled with a non-zero interval).
  bool Counting() const { return timer_.isActive(); }

  // Milliseconds until the next tick; -1 when not counting.
  int RemainingMs() const { return timer_.remainingTime(); }

 signals:
  void OnTimer();

 private:
  void Restart();

  QTimer timer_;
  std::uint32_t interval_ = 0;
  bool enabled_ = false;
};
