#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A timer ticking on the UI thread every few milliseconds; the longest gap between two ticks,
// less the interval, is the longest the thread was held by anything else.
class Heartbeat : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIntervalMs = 5;

  Heartbeat();
  // Starts a new measurement.
  void Start();
  void Stop();
  // The worst lateness since Start, in milliseconds; the time since the last tick counts too.
  double WorstLatenessMs() const;

 private:
  void Tick();

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 lastTickNs_ = 0;
  qint64 worstGapNs_ = 0;
};
