#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

// Counts the frames programs draw into their windows on the X display, whoever draws them and
// however: every drawing the server reports (X DAMAGE), grouped into one frame when less than
// a few milliseconds of server time apart, window by window.
class FrameCounter : public QObject {
  Q_OBJECT
 public:
  // Opens its own connection to the display named by DISPLAY. Throws std::runtime_error.
  FrameCounter();
  ~FrameCounter() override;

  // Finds the largest mapped top-level window of process pid (by _NET_WM_PID), framed by a
  // window manager or not; 0 when it has none yet.
  unsigned long WindowOf(pid_t pid);
  // The same for a program that does not name its process on its window, by the window's name.
  unsigned long WindowNamed(const QByteArray& name);
  // Every mapped top-level window of process pid, and every one named name, in no set order.
  std::vector<unsigned long> WindowsOf(pid_t pid);
  std::vector<unsigned long> WindowsNamed(const QByteArray& name);
  // Counts, from now on, the frames drawn into window (from WindowOf), and no other's.
  void Watch(unsigned long window);
  // Counts, from now on, the frames drawn into each of windows, and no other's.
  void WatchAll(const std::vector<unsigned long>& windows);
  // Frames drawn into the watched windows together, and into one of them.
  qint64 Frames() const;
  qint64 Frames(unsigned long window) const;

 private:
  void Drain();
  // The viewable top-level windows (a window manager's frames looked into) for which ours holds.
  std::vector<unsigned long> TopLevels(const std::function<bool(unsigned long window)>& ours);
  unsigned long Largest(const std::vector<unsigned long>& windows);
  bool HasPid(unsigned long window, pid_t pid);
  bool IsNamed(unsigned long window, const QByteArray& name);

  struct Connection;
  struct Watched {
    unsigned long damage = 0;
    unsigned long lastDrawMs = 0;
    qint64 frames = 0;
  };
  std::unique_ptr<Connection> x_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::map<unsigned long, Watched> watched_;
};
