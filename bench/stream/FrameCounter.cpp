#include "bench/stream/FrameCounter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <QSocketNotifier>
#include <stdexcept>

namespace {

// Drawings closer than this in server time belong to one frame (a frame at 30 fps is 33 ms).
constexpr unsigned long kSameFrameMs = 8;
// A window manager puts each program's window into a frame of its own, a level or two down.
constexpr int kFrameDepth = 3;

// A window may go between being listed and being asked about (a player that ends); Xlib's own
// handler would end this process for it.
int PassOver(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

struct FrameCounter::Connection {
  Display* display = nullptr;
  int damageEvent = 0;
  Atom pidAtom = 0;

  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

FrameCounter::FrameCounter() : x_(std::make_unique<Connection>()) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) throw std::runtime_error("cannot open the X display");
  XSetErrorHandler(PassOver);
  int damageError = 0;
  if (!XDamageQueryExtension(x_->display, &x_->damageEvent, &damageError)) {
    throw std::runtime_error("the X server has no DAMAGE extension");
  }
  x_->pidAtom = XInternAtom(x_->display, "_NET_WM_PID", False);
  notifier_ =
      std::make_unique<QSocketNotifier>(ConnectionNumber(x_->display), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &FrameCounter::Drain);
}

FrameCounter::~FrameCounter() {
  for (const auto& [window, watched] : watched_) XDamageDestroy(x_->display, watched.damage);
}

std::vector<unsigned long> FrameCounter::TopLevels(
    const std::function<bool(unsigned long window)>& ours) {
  Display* display = x_->display;
  std::vector<unsigned long> found;
  const std::function<void(Window, int)> visit = [&](Window parent, int depth) {
    Window root = 0, above = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &above, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
      if (ours(children[i])) {
        found.push_back(children[i]);
      } else if (depth < kFrameDepth) {
        visit(children[i], depth + 1);
      }
    }
    if (children) XFree(children);
  };
  visit(DefaultRootWindow(display), 1);
  return found;
}

unsigned long FrameCounter::Largest(const std::vector<unsigned long>& windows) {
  unsigned long found = 0;
  long largest = 0;
  for (const unsigned long window : windows) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x_->display, window, &attributes)) continue;
    const long area = long(attributes.width) * attributes.height;
    if (area > largest) {
      largest = area;
      found = window;
    }
  }
  return found;
}

bool FrameCounter::HasPid(unsigned long window, pid_t pid) {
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
}

bool FrameCounter::IsNamed(unsigned long window, const QByteArray& name) {
  char* text = nullptr;
  const bool ours = XFetchName(x_->display, window, &text) && text && name == text;
  if (text) XFree(text);
  return ours;
}

std::vector<unsigned long> FrameCounter::WindowsOf(pid_t pid) {
  return TopLevels([&](unsigned long window) { return HasPid(window, pid); });
}

std::vector<unsigned long> FrameCounter::WindowsNamed(const QByteArray& name) {
  return TopLevels([&](unsigned long window) { return IsNamed(window, name); });
}

unsigned long FrameCounter::WindowOf(pid_t pid) {
  return Largest(WindowsOf(pid));
}

unsigned long FrameCounter::WindowNamed(const QByteArray& name) {
  return Largest(WindowsNamed(name));
}

void FrameCounter::Watch(unsigned long window) {
  WatchAll({window});
}

void FrameCounter::WatchAll(const std::vector<unsigned long>& windows) {
  for (const auto& [window, watched] : watched_) XDamageDestroy(x_->display, watched.damage);
  watched_.clear();
  for (const unsigned long window : windows) {
    watched_[window].damage = XDamageCreate(x_->display, window, XDamageReportRawRectangles);
  }
  XFlush(x_->display);
}

qint64 FrameCounter::Frames() const {
  qint64 frames = 0;
  for (const auto& [window, watched] : watched_) frames += watched.frames;
  return frames;
}

qint64 FrameCounter::Frames(unsigned long window) const {
  const auto found = watched_.find(window);
  return found == watched_.end() ? 0 : found->second.frames;
}

void FrameCounter::Drain() {
  Display* display = x_->display;
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != x_->damageEvent + XDamageNotify) continue;
    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
    const auto found = watched_.find(notify.drawable);
    if (found == watched_.end()) continue;
    Watched& watched = found->second;
    if (watched.frames == 0 || notify.timestamp - watched.lastDrawMs >= kSameFrameMs) {
      ++watched.frames;
    }
    watched.lastDrawMs = notify.timestamp;
  }
}
