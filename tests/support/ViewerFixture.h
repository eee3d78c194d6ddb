#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <vector>

#include "platform/feed/LiveFeed.h"
#include "platform/ui/Dialogs.h"

class TForm1;

// Every dialog answered from a queue and recorded; an unexpected dialog is answered "not OK".
class ScriptedDialogs {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs();

  // Queues the answer to the next dialog.
  void Answer(bool accepted, const std::string& text = {});
  // Dialogs shown so far, oldest first.
  const std::vector<DialogRequest>& Shown() const { return shown_; }
  // Texts of the dialogs shown so far.
  std::vector<std::string> Texts() const;
  void Forget() { shown_.clear(); }

 private:
  std::vector<DialogRequest> shown_;
  std::deque<DialogAnswer> answers_;
};

// HOME and the XDG folders pointed into a temporary folder for the life of the process.
class TemporaryHome {
 public:
  TemporaryHome();
  QString Path() const { return dir_.path(); }
  // Writes bytes to a file under the home folder and returns its full path.
  QString Write(const QString& name, const QByteArray& bytes) const;
  // The file:/// URL of an absolute path, which such a URL holds as written.
  static QString FileUrl(const QString& path);

 private:
  QTemporaryDir dir_;
};

// Sets the built-in channel's URL; call before anything asks for it.
void UseDefaultUrl(const QString& url);

// A viewer window of a program of its own, made the way the program makes it (start-up
// included), not shown.
std::unique_ptr<TForm1> MakeViewer();

// Leaves every refresh of form to the test: the refresh timer off, its interval (and so the
// watchdog's) at refreshMs.
void DriveRefreshesByHand(TForm1& form, int refreshMs);
// Puts form back as DriveRefreshesByHand left it, whatever a test did: no fetch in flight, its
// stop's completion delivered.
void ResetAfterTest(TForm1& form, int refreshMs);

// A good download of url that brought new bytes, as form's current fetch hands it over: its file
// as the cache holds it (a local file as it is).
FeedPicture CurrentDownloadOf(const TForm1& form, const std::string& url);

// What the window shows after one download completed: "!" and its reason, the picture's size.
struct ChannelOutcome {
  bool marked;
  QString reason;
  QSize picture;
};

// Shows url as form's current channel from an empty picture, the watchdog armed as a refresh
// arms it, and waits up to timeoutMs for its download to complete (a test failure if it does
// not).
ChannelOutcome FetchAsChannel(TForm1& form, const QString& url, int timeoutMs);
