#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <string>

class QSocketNotifier;

// One program per settings file. A start asks the program already running on the same settings
// file (the same file by any path) for one more window, and ends when it has it; a start that
// finds none running opens the door to later starts. The door is a local socket of the user's
// own (in XDG_RUNTIME_DIR, else the temporary folder, named by a hash of the settings file's
// canonical path); both ends check that the other is the same user.
class ProgramDoor : public QObject {
  Q_OBJECT
 public:
  explicit ProgramDoor(const std::string& settingsPath, QObject* parent = nullptr);
  ~ProgramDoor() override;

  // True when the program running on the same settings file said it opens a window for this
  // start. False when none answered within limits::kRunningProgramWait (none runs, or it
  // hangs): this program
  // then keeps the door from now on, in place of one a program left that is gone or hung, and
  // runs without one when the door cannot be had.
  bool HandOverOrOpen();

  // Where the door is.
  const QString& Path() const { return path_; }

 signals:
  // A later start on the same settings file asks for one more window; emitted after it has
  // been answered, from the event loop.
  void WindowWanted();

 private:
  bool AskRunning(int waitMs);
  void Open();
  void Admit();

  class Caller;

  QString path_;
  int listening_ = -1;
  ino_t door_ = 0;  // the socket file this program made, which it alone may remove
  QSocketNotifier* notifier_ = nullptr;
};
