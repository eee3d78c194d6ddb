#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

// Counts the frames a program draws into its window on the X display, whoever draws them and
// however: every drawing the server reports (X DAMAGE), grouped into one frame when less than
// a few milliseconds of server time apart.
class FrameCounter : public QObject {
  Q_OBJECT
 public:
  // Opens its own connection to the display named by DISPLAY. Throws std::runtime_error.
  FrameCounter();
  ~FrameCounter() override;

  // Finds the largest mapped top-level window of process pid (by _NET_WM_PID); 0 when it has
  // none yet.
  unsigned long WindowOf(pid_t pid);
  // The same for a program that does not name its process on its window, by the window's name.
  unsigned long WindowNamed(const QByteArray& name);
  // Counts, from now on, the frames drawn into window (from WindowOf).
  void Watch(unsigned long window);
  qint64 Frames() const { return frames_; }

 private:
  void Drain();
  // The largest viewable top-level window for which ours holds.
  unsigned long Largest(const std::function<bool(unsigned long window)>& ours);

  struct Connection;
  std::unique_ptr<Connection> x_;
  std::unique_ptr<QSocketNotifier> notifier_;
  unsigned long lastDrawMs_ = 0;
  qint64 frames_ = 0;
};
