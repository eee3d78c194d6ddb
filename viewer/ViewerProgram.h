#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <cstddef>
#include <vector>

#include "state/Program.h"

class TForm1;
struct WindowStart;

// The program's viewer windows over the one Program they share: the first as a start makes it,
// those the settings file remembers, and more from the menu and from later starts of the
// program. Each is a whole viewer of its own; the program ends with the last one, and the
// windows beyond the first it ends with are remembered for the next start. UI thread only.
class ViewerProgram : public QObject {
  Q_OBJECT
 public:
  explicit ViewerProgram(Program& program);
  ~ViewerProgram() override;

  // Opens and shows the first window, then the windows the settings file remembers, each on the
  // slot that holds its channel now, moved inside the screen when it no longer fits.
  void Start();
  // "新しいウィンドウで表示": one more window on the next channel no window shows, at opener's
  // zoom level and on-top setting, beside opener; at limits::kProgramWindows says why not instead.
  void OpenBeside(TForm1& opener);
  // A later start's window: as the first opens, in the first window's place unless a window
  // is there, then beside the newest window.
  void OpenAsStart();
  // 終了 and the session's end: remembers the windows and closes them all. A window whose
  // settings cannot be saved stays open, and so does the program.
  void Quit();
  // A signal to end: as Quit, asking nothing, and the program ends whatever is saved.
  void EndOnSignal();

  // The window by deleted slot: every other window moves as the deleting one did.
  void SlotRemoved(TForm1& by, int slot);
  // Before window's settings are saved as it closes: the last one to close alone remembers
  // that no window is left beyond it.
  void BeforeSave(TForm1& window);
  // Whether window is the only one open.
  bool IsLast(const TForm1& window) const;
  // window has closed: it is forgotten and deletes itself; after the last the program ends.
  void Closed(TForm1& window);

  // The windows open now, the oldest first.
  const std::vector<TForm1*>& Windows() const { return windows_; }

 private:
  // One more window of start, not shown yet, so that it is placed first.
  TForm1* Open(const WindowStart& start);
  // Takes window into the list; it deletes itself once closed.
  void Keep(TForm1* window);
  WindowList OpenBeyondFirst() const;
  std::vector<QRect> Places() const;
  void CloseAll(bool onSignal);

  Program& program_;
  std::vector<TForm1*> windows_;
  // Every window made and not yet deleted, open or closed.
  std::vector<QPointer<TForm1>> made_;
  bool ending_ = false;
};
