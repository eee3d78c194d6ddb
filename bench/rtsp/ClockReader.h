#pragma once

#include <QPoint>
#include <QSize>
#include <vector>

// Reads the clock the benchmark camera draws into its pictures (a band of black and white
// blocks, the monotonic clock in milliseconds) back from a window on the X display.
class ClockReader {
 public:
  // Throws std::runtime_error when the display cannot be opened.
  ClockReader();
  ~ClockReader();
  ClockReader(const ClockReader&) = delete;
  ClockReader& operator=(const ClockReader&) = delete;

  // For seconds, watches window, whose picture of size shown starts at origin, and returns the
  // delay of each new clock value from when it was drawn into the picture to when it was first
  // seen on the screen, in milliseconds.
  std::vector<double> Delays(unsigned long window, QPoint origin, QSize shown, int seconds);

 private:
  struct Connection;
  Connection* x_;
};
