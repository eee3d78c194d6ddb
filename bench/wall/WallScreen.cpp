/*
 * Acts on other programs' windows over one Xlib connection, held from constructor to destructor.
 * Xlib buffers requests, so methods that expect no reply flush or sync before they return. Press
 * is Focus followed by Send, while PressToResizeMs subscribes to the window's events between the
 * two.
 */
#include "bench/wall/WallScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <stdexcept>
#include <thread>

struct WallScreen::Connection {
  Display* display = nullptr;
};

WallScreen::WallScreen() : x_(new Connection) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) {
    // The destructor does not run when the constructor throws.
    delete x_;
    throw std::runtime_error("cannot open the X display");
  }
}

WallScreen::~WallScreen() {
  XCloseDisplay(x_->display);
  delete x_;
}

QRect WallScreen::Place(unsigned long window) {
  Display* display = x_->display;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's own origin is translated to the root instead.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

void WallScreen::Move(unsigned long window, QPoint corner) {
  XMoveWindow(x_->display, window, corner.x(), corner.y());
  XFlush(x_->display);
}

void WallScreen::Focus(unsigned long window) {
  XSetInputFocus(x_->display, window, RevertToParent, CurrentTime);
  // Waits until the server has handled the focus change, so the pause starts after it.
  XSync(x_->display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void WallScreen::Press(unsigned long window, const char* keysym) {
  Focus(window);
  Send(window, keysym);
}

void WallScreen::Send(unsigned long window, const char* keysym) {
  Display* display = x_->display;
  XEvent event{};
  XKeyEvent& key = event.xkey;
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.time = CurrentTime;
  key.x = key.y = key.x_root = key.y_root = 1;
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, XStringToKeysym(keysym));
  key.type = KeyPress;
  XSendEvent(display, window, True, KeyPressMask, &event);
  key.type = KeyRelease;
  XSendEvent(display, window, True, KeyReleaseMask, &event);
  XFlush(display);
}

double WallScreen::PressToResizeMs(unsigned long window, const char* keysym, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  Display* display = x_->display;
  const QSize before = Place(window).size();
  Focus(window);
  XSelectInput(display, window, StructureNotifyMask);
  // The subscription must be in force before the key goes out, or a quick resize could be missed.
  XSync(display, False);
  const Clock::time_point sent = Clock::now();
  Send(window, keysym);
  const Clock::time_point end = sent + std::chrono::milliseconds(timeoutMs);
  double ms = -1;
  while (ms < 0 && Clock::now() < end) {
    while (ms < 0 && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      // A plain move also sends ConfigureNotify, hence the comparison with the old size.
      if (event.type == ConfigureNotify && event.xconfigure.window == Window(window) &&
          QSize(event.xconfigure.width, event.xconfigure.height) != before) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      }
    }
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    // Reached with Xlib's queue drained, as poll sees only the socket. The 1 ms limit keeps the
    // deadline checked.
    if (ms < 0) poll(&ready, 1, 1);
  }
  XSelectInput(display, window, NoEventMask);
  // Discards events still queued, so a later call does not take them for its own.
  XSync(display, True);
  return ms;
}
