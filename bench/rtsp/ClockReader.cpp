/*
 * Grabs one row of a window's pixels again and again, decodes the 24-bit clock in it and compares
 * that with the time of the grab. This works because camera and reader share one machine's
 * monotonic clock.
 */
#include "bench/rtsp/ClockReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// As the camera draws it (tests/support/rtsp_camera.py): 24 bits across a 640-pixel picture,
// each a block 26 pixels wide, in a band 40 pixels high.
constexpr int kBits = 24;
constexpr int kBlock = 26;
constexpr int kBandHeight = 40;
constexpr int kWidth = 640;
constexpr long kWrap = 1L << kBits;

// Cut to 24 bits like the drawn clock, so it wraps after 16,777,216 ms, about 4.7 hours.
long NowMs() {
  using namespace std::chrono;
  return long(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() % kWrap);
}

}  // namespace

struct ClockReader::Connection {
  Display* display = nullptr;
};

ClockReader::ClockReader() : x_(new Connection) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) {
    delete x_;
    throw std::runtime_error("cannot open the X display");
  }
}

ClockReader::~ClockReader() {
  XCloseDisplay(x_->display);
  delete x_;
}

std::vector<double> ClockReader::Delays(unsigned long window, QPoint origin, QSize shown,
                                        int seconds) {
  std::vector<double> delays;
  // The middle of the band as scaled: at 240 pixels high the band is 20, so row 10.
  const int row = origin.y() + kBandHeight * shown.height() / 480 / 2;
  long last = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    XImage* image =
        XGetImage(x_->display, window, origin.x(), row, shown.width(), 1, AllPlanes, ZPixmap);
    // Taken before the bits are decoded, so that work is not counted as delay.
    const long seen = NowMs();
    if (image) {
      long value = 0;
      for (int bit = 0; bit < kBits; ++bit) {
        // The middle of the block, away from blurred edges: at 320 wide, bit 0 is read at x = 6
        // and bit 23 at 305.
        const int x = (bit * kBlock + kBlock / 2) * shown.width() / kWidth;
        const unsigned long pixel = XGetPixel(image, x, 0);
        const int luma = int((pixel >> 16 & 0xff) + (pixel >> 8 & 0xff) + (pixel & 0xff)) / 3;
        value = value << 1 | (luma > 128 ? 1 : 0);
      }
      XDestroyImage(image);
      if (value != last) {
        // Adding kWrap keeps the result right across a wrap: seen 5 and value 16,777,210 give 11.
        const long delay = (seen - value + kWrap) % kWrap;
        // A value read while a picture was half drawn is no clock at all.
        if (last >= 0 && delay < 5000) delays.push_back(double(delay));
        // The first value only sets the baseline, since it may have been on screen for some time.
        last = value;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return delays;
}
