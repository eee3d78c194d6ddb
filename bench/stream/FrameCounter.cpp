#include "bench/stream/FrameCounter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <QSocketNotifier>
#include <stdexcept>

namespace {

// Drawings closer than this in server time belong to one frame (a frame at 30 fps is 33 ms).
constexpr unsigned long kSameFrameMs = 8;

}  // namespace

struct FrameCounter::Connection {
  Display* display = nullptr;
  int damageEvent = 0;
  Damage damage = 0;
  Atom pidAtom = 0;

  ~Connection() {
    if (damage) XDamageDestroy(display, damage);
    if (display) XCloseDisplay(display);
  }
};

FrameCounter::FrameCounter() : x_(std::make_unique<Connection>()) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) throw std::runtime_error("cannot open the X display");
  int damageError = 0;
  if (!XDamageQueryExtension(x_->display, &x_->damageEvent, &damageError)) {
    throw std::runtime_error("the X server has no DAMAGE extension");
  }
  x_->pidAtom = XInternAtom(x_->display, "_NET_WM_PID", False);
  notifier_ =
      std::make_unique<QSocketNotifier>(ConnectionNumber(x_->display), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &FrameCounter::Drain);
}

FrameCounter::~FrameCounter() = default;

unsigned long FrameCounter::Largest(const std::function<bool(unsigned long window)>& ours) {
  Display* display = x_->display;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return 0;
  }
  unsigned long found = 0;
  long largest = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    const long area = long(attributes.width) * attributes.height;
    if (area > largest && ours(children[i])) {
      largest = area;
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

unsigned long FrameCounter::WindowOf(pid_t pid) {
  return Largest([&](unsigned long window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ours = XGetWindowProperty(x_->display, window, x_->pidAtom, 0, 1, False, XA_CARDINAL,
                                         &type, &format, &items, &after, &data) == Success &&
                      data && items == 1 && format == 32 &&
                      static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    return ours;
  });
}

unsigned long FrameCounter::WindowNamed(const QByteArray& name) {
  return Largest([&](unsigned long window) {
    char* text = nullptr;
    const bool ours = XFetchName(x_->display, window, &text) && text && name == text;
    if (text) XFree(text);
    return ours;
  });
}

void FrameCounter::Watch(unsigned long window) {
  if (x_->damage) XDamageDestroy(x_->display, x_->damage);
  x_->damage = XDamageCreate(x_->display, window, XDamageReportRawRectangles);
  XFlush(x_->display);
  frames_ = 0;
  lastDrawMs_ = 0;
}

void FrameCounter::Drain() {
  Display* display = x_->display;
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != x_->damageEvent + XDamageNotify) continue;
    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
    if (frames_ == 0 || notify.timestamp - lastDrawMs_ >= kSameFrameMs) ++frames_;
    lastDrawMs_ = notify.timestamp;
  }
}
