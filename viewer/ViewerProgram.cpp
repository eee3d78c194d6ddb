#include "viewer/ViewerProgram.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <set>

#include "channels/Channels.h"
#include "channels/NewWindowChannel.h"
#include "channels/WindowMerge.h"
#include "platform/Limits.h"
#include "viewer/Form1.h"
#include "viewer/WindowPlacement.h"

namespace {

const std::string kNoMoreWindows =
    "これ以上ウィンドウを開けません。\r\nウィンドウは32個まで開けます。"
    "ウィンドウをひとつ閉じてから、もう一度開いてください。";

// The available area of the screen place is on, or of the primary screen when it is on none
// (the screen it was on is gone or smaller now).
QRect AvailableAt(const QRect& place) {
  const QScreen* screen = QGuiApplication::screenAt(place.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : place;
}

bool OnTop(const TForm1& window) {
  return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

}  // namespace

ViewerProgram::ViewerProgram(Program& program) : program_(program) {}

ViewerProgram::~ViewerProgram() {
  // Closed windows whose deletion the ended event loop did not get to, and any still open
  // (unsaved), end their fetches and sessions now.
  for (const QPointer<TForm1>& window : made_) delete window.data();
}

void ViewerProgram::Start() {
  auto* first = new TForm1(program_);
  first->windows = this;
  Keep(first);
  first->show();
  for (const channels::RestoredWindow& restored :
       channels::WindowsToRestore(program_.settings.windows, program_.CHUrl)) {
    const RememberedWindow& remembered = restored.window;
    TForm1* window =
        Open({restored.slot, static_cast<std::uint8_t>(remembered.level), remembered.onTop});
    window->setGeometry(MovedInside(remembered.place, AvailableAt(remembered.place)));
    window->show();
  }
}

void ViewerProgram::OpenBeside(TForm1& opener) {
  if (windows_.size() >= limits::kProgramWindows) {
    opener.ShowMessage(kNoMoreWindows);
    return;
  }
  std::set<int> shown;
  for (const TForm1* window : windows_) shown.insert(window->state.CHNo);
  const int slot = channels::NewWindowSlot(program_.CHUrl, shown, opener.state.CHNo);
  const QRect beside = opener.frameGeometry();
  const std::vector<QRect> places = Places();
  TForm1* window = Open({slot, opener.state.SizeLv, OnTop(opener)});
  window->move(
      PlaceBeside(beside, window->frameGeometry().size(), AvailableAt(beside), places).topLeft());
  window->show();
}

void ViewerProgram::OpenAsStart() {
  if (windows_.empty()) return;
  if (windows_.size() >= limits::kProgramWindows) {
    windows_.back()->ShowMessage(kNoMoreWindows);
    return;
  }
  const std::vector<QRect> places = Places();
  const QRect newest = windows_.back()->frameGeometry();
  // Made where every window is made: the first window's place.
  TForm1* window = Open({});
  const QRect first = window->frameGeometry();
  if (OverlapsAny(first, places)) {
    window->move(PlaceBeside(newest, first.size(), AvailableAt(newest), places).topLeft());
  }
  window->show();
  // The user has just started the program: its window comes to the front.
  window->raise();
  window->activateWindow();
}

TForm1* ViewerProgram::Open(const WindowStart& start) {
  auto* window = new TForm1(program_, start, this);
  Keep(window);
  return window;
}

void ViewerProgram::Keep(TForm1* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  windows_.push_back(window);
  std::erase_if(made_, [](const QPointer<TForm1>& made) { return made.isNull(); });
  made_.emplace_back(window);
}

void ViewerProgram::Quit() {
  CloseAll(false);
}

void ViewerProgram::EndOnSignal() {
  CloseAll(true);
}

void ViewerProgram::CloseAll(bool onSignal) {
  ending_ = true;
  channels::RememberWindows(program_, OpenBeyondFirst());
  // The newest first, so that the first window is the last to close.
  for (TForm1* window : std::vector<TForm1*>(windows_.rbegin(), windows_.rend())) {
    if (onSignal) {
      window->CloseOnSignal();
    } else if (!window->close()) {
      // Its settings could not be saved (said): it and the windows before it run on.
      ending_ = false;
      return;
    }
  }
}

void ViewerProgram::SlotRemoved(TForm1& by, int slot) {
  for (TForm1* window : windows_) {
    if (window != &by) channels::SlotRemoved(window->Self(), slot);
  }
}

void ViewerProgram::BeforeSave(TForm1& window) {
  if (!ending_ && IsLast(window)) channels::RememberWindows(program_, {});
}

bool ViewerProgram::IsLast(const TForm1& window) const {
  return windows_.size() == 1 && windows_.front() == &window;
}

void ViewerProgram::Closed(TForm1& window) {
  std::erase(windows_, &window);
  if (windows_.empty()) QCoreApplication::quit();
}

WindowList ViewerProgram::OpenBeyondFirst() const {
  WindowList open;
  for (std::size_t i = 1; i < windows_.size(); ++i) {
    const TForm1& window = *windows_[i];
    const std::string& url = program_.CHUrl[window.state.CHNo];
    if (url.empty()) continue;
    open.push_back({url, window.state.SizeLv, window.frameGeometry(), OnTop(window)});
  }
  return open;
}

std::vector<QRect> ViewerProgram::Places() const {
  std::vector<QRect> places;
  for (const TForm1* window : windows_) places.push_back(window->frameGeometry());
  return places;
}
