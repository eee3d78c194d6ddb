/*
 * Turns each request to the window or its feed into a line of text, in call order, and keeps the
 * little state that tests read back. Nothing is drawn, fetched or timed here, and a PictureDone
 * callback runs before the call that took it returns. Open and Refresh advance a fetch number,
 * which Picture and End stamp on the messages a test hands back as the feed's answers.
 */
#include "tests/support/FakeWindow.h"

#include "platform/Error.h"
#include "platform/picture/JpegImage.h"

namespace {
// TimerInterval in the class makes the same choice by itself, so the two must agree.
int Index(ViewerWindow::Timer timer) {
  return timer == ViewerWindow::Timer::Refresh ? 0 : 1;
}
const char* Name(ViewerWindow::Timer timer) {
  return timer == ViewerWindow::Timer::Refresh ? "RefTimer" : "StpTimer";
}
}  // namespace

std::vector<std::string> FakeWindow::Calls(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls_) {
    // An empty prefix matches every line, and "Stop" also finds "Stop overdue".
    if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
  }
  return matching;
}

void FakeWindow::Open(const std::string& url) {
  Record("Navigate " + url);
  // Advanced before the refusal is thrown, so an End made afterwards carries the refused fetch's
  // number.
  ++fetch_;
  if (refused_.count(url)) throw Error("refused: " + url);
}

void FakeWindow::Refresh() {
  Record("Refresh");
  ++fetch_;
}

void FakeWindow::Stop(bool overdue) {
  Record(overdue ? "Stop overdue" : "Stop");
}

void FakeWindow::Refuse(const std::string& reason) {
  Record("Refuse " + reason);
}

void FakeWindow::SetTimerInterval(Timer timer, std::uint32_t milliseconds) {
  Record(std::string(Name(timer)) + " interval " + std::to_string(milliseconds));
  interval[Index(timer)] = milliseconds;
}

void FakeWindow::SetTimerEnabled(Timer timer, bool on) {
  Record(std::string(Name(timer)) + (on ? " on" : " off"));
  enabled[Index(timer)] = on;
}

void FakeWindow::ShowPicture(TJPEGImage jpeg, const std::string& source, PictureDone done) {
  Record("ShowPicture " + source);
  try {
    // Only whether this throws matters. On failure the earlier picture's size and source stay as
    // they were.
    jpeg.Decode(8);
  } catch (const Error& error) {
    done(error.what());
    return;
  }
  pictureSize = QSize(jpeg.Width(), jpeg.Height());
  pictureSource = source;
  done({});
}

void FakeWindow::ShowVideoPicture(const QImage& picture, QSize natural, const std::string& source) {
  // The line tells the size of the picture handed over, while pictureSize keeps the natural one:
  // an 80x60 picture of a 320x240 stream is recorded as 80x60 and reported as 320x240.
  Record("ShowVideoPicture " + std::to_string(picture.width()) + "x" +
         std::to_string(picture.height()) + " " + source);
  pictureSize = natural;
  pictureSource = source;
}

void FakeWindow::CheckPicture(TJPEGImage jpeg, PictureDone done) {
  Record("CheckPicture");
  try {
    jpeg.Decode(8);
  } catch (const Error& error) {
    done(error.what());
    return;
  }
  // A picture that passes the check empties the window, adding a "ClearPicture" line after
  // "CheckPicture"; one that fails leaves the shown picture alone.
  ClearPicture();
  done({});
}

void FakeWindow::ShowWaiting(int slot, const std::string& url) {
  waiting = std::to_string(slot) + " " + url;
  Record("Waiting " + waiting);
}

void FakeWindow::ClearPicture() {
  Record("ClearPicture");
  pictureSize = QSize();
  pictureSource.clear();
}

void FakeWindow::SetPictureFill(bool on) {
  Record(on ? "Fill" : "NoFill");
  fill = on;
}

QSize FakeWindow::PictureNaturalSize() const {
  // A default QSize is -1 by -1, so no picture is reported as 0 by 0.
  return pictureSize.isValid() ? pictureSize : QSize(0, 0);
}

void FakeWindow::ShowLoadOutcome(const std::string& failure, const std::string& note) {
  // Failure "404" with note "late" gives "Outcome ! 404 (late)".
  Record((failure.empty() ? "Outcome ok" : "Outcome ! " + failure) +
         (note.empty() ? "" : " (" + note + ")"));
  errorMark = failure;
  waiting.clear();
}

void FakeWindow::ResizeWindow(QSize outer) {
  Record("Resize " + std::to_string(outer.width()) + "x" + std::to_string(outer.height()));
  windowSize = outer;
}

void FakeWindow::SetZoomInEnabled(bool on) {
  Record(on ? "LBtn on" : "LBtn off");
}

void FakeWindow::SetZoomOutEnabled(bool on) {
  Record(on ? "SBtn on" : "SBtn off");
}

void FakeWindow::Snapshot(const std::string& file) {
  Record("Snapshot " + file);
}

FeedPicture FakeWindow::Picture(const std::string& url) const {
  FeedPicture picture;
  picture.feed = this;
  // The number is the one current at this call, so a message made before another Open or Refresh
  // plays a late answer.
  picture.fetch = fetch_;
  picture.url = url;
  return picture;
}

FeedEnd FakeWindow::End(const std::string& url, const std::string& reason) const {
  FeedEnd end;
  end.feed = this;
  end.fetch = fetch_;
  end.url = url;
  end.reason = reason;
  return end;
}

void FakeWindow::ShowMessage(const std::string& text) {
  Record("ShowMessage " + text);
}

bool FakeWindow::AskWarning(const std::string& text) {
  Record("AskWarning " + text);
  if (warnings_.empty()) return false;
  const bool yes = warnings_.front();
  warnings_.pop_front();
  return yes;
}

bool FakeWindow::AskRiskyWarning(const std::string& text) {
  Record("AskRiskyWarning " + text);
  // Shares its queue with AskWarning, so answers must be queued in the order in which dialogs of
  // both kinds appear.
  if (warnings_.empty()) return false;
  const bool yes = warnings_.front();
  warnings_.pop_front();
  return yes;
}

void FakeWindow::ProbeCertificate(const TlsServer& server) {
  Record("ProbeCertificate " + server.Text());
}

std::string FakeWindow::InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& initial) {
  Record("InputBox " + caption + " " + prompt);
  // Only an empty queue gives the initial text; a queued empty string is returned as it is.
  if (inputs_.empty()) return initial;
  std::string text = inputs_.front();
  inputs_.pop_front();
  return text;
}
