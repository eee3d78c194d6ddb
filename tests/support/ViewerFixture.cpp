/*
 * Sets up what viewer tests run in and drives the window for them. Dialogs are answered from a
 * queue, and environment variables redirect the home folders and the built-in URL, so both must be
 * set before a window is made. MakeViewer then builds a window on its own Program, and the
 * remaining helpers control its timers and feed, down to one complete fetch whose visible result
 * is returned.
 */
#include "tests/support/ViewerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "display/FetchDisplay.h"
#include "platform/feed/LiveFeed.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/UrlCache.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "viewer/Form1.h"

ScriptedDialogs::ScriptedDialogs() {
  // The script captures this, so the destructor has to replace it before the queue and the record
  // go away.
  SetDialogScript([this](const DialogRequest& request) {
    shown_.push_back(request);
    if (answers_.empty()) return DialogAnswer{};
    DialogAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
}

ScriptedDialogs::~ScriptedDialogs() {
  SetDialogScript({});
}

void ScriptedDialogs::Answer(bool accepted, const std::string& text) {
  answers_.push_back({accepted, text});
}

std::vector<std::string> ScriptedDialogs::Texts() const {
  std::vector<std::string> texts;
  for (const DialogRequest& request : shown_) texts.push_back(request.text);
  return texts;
}

TemporaryHome::TemporaryHome() {
  const QByteArray home = dir_.path().toUtf8();
  setenv("HOME", home.constData(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
}

QString TemporaryHome::Write(const QString& name, const QByteArray& bytes) const {
  const QString path = dir_.filePath(name);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // A failed open is not reported: the path comes back either way, and the file is then missing.
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  return path;
}

QString TemporaryHome::FileUrl(const QString& path) {
  return "file://" + path;
}

void UseDefaultUrl(const QString& url) {
  setenv("NANOMIRU_DEFAULT_URL", url.toUtf8().constData(), 1);
}

namespace {

// A window with a program of its own: the program is made before the window and goes after it.
struct OwnProgram {
  Program program;
};
// Bases are built in the order listed and destroyed in reverse, so OwnProgram must stay first:
// TForm1 takes a reference to its program.
class WindowOfItsOwn : private OwnProgram, public TForm1 {
 public:
  WindowOfItsOwn() : TForm1(OwnProgram::program) {}
};

}  // namespace

std::unique_ptr<TForm1> MakeViewer() {
  return std::make_unique<WindowOfItsOwn>();
}

void DriveRefreshesByHand(TForm1& form, int refreshMs) {
  form.RefTimer->SetEnabled(false);
  display::SetRefreshInterval(form.Self(), refreshMs);
}

void ResetAfterTest(TForm1& form, int refreshMs) {
  DriveRefreshesByHand(form, refreshMs);
  form.PopMnuStpClick();
  // Runs the event loop once, so that events queued by the stop arrive now and not in the next
  // test.
  QTest::qWait(0);
}

FeedPicture CurrentDownloadOf(const TForm1& form, const std::string& url) {
  FeedPicture picture;
  picture.feed = form.Feed1;
  picture.fetch = form.Feed1->CurrentFetch();
  picture.url = url;
  picture.file = LookupCacheFile(url);
  return picture;
}

ChannelOutcome FetchAsChannel(TForm1& form, const QString& url, int timeoutMs) {
  form.Image1->Clear();
  // The spy has to exist before Open, or an early completion would go uncounted and the wait would
  // time out.
  QSignalSpy completed(form.UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
  form.state.CurUrl = url.toStdString();
  form.Feed1->Open(form.state.CurUrl);
  form.StpTimer->SetEnabled(true);
  // On failure the macro returns without a value, which only a void function allows, hence the
  // lambda. The failure is recorded, but the outcome below is still read and returned.
  [&] { QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, timeoutMs); }();
  return {form.ErrLbl->text() == QStringLiteral("!"), form.ErrLbl->toolTip(),
          form.Image1->PictureSize()};
}
