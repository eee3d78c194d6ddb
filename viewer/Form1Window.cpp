#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "display/FetchDisplay.h"
#include "platform/picture/ImageControl.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Guard.h"
#include "state/ViewerState.h"
#include "viewer/Form1.h"

// What the subsystems ask of the window (ViewerWindow), done with the window's components.

TTimer* TForm1::TimerFor(Timer timer) const {
  return timer == Timer::Refresh ? RefTimer : StpTimer;
}

void TForm1::SetTimerInterval(Timer timer, std::uint32_t milliseconds) {
  TimerFor(timer)->SetInterval(milliseconds);
}

std::uint32_t TForm1::TimerInterval(Timer timer) const {
  return TimerFor(timer)->Interval();
}

void TForm1::SetTimerEnabled(Timer timer, bool enabled) {
  TimerFor(timer)->SetEnabled(enabled);
}

namespace {

// done as an entry from the event loop of its own: a slow picture's decode reports from there.
TImage::LoadDone Entered(ViewerWindow::PictureDone done) {
  return [done = std::move(done)](const std::string& error) { Guarded([&] { done(error); }); };
}

}  // namespace

void TForm1::ShowPicture(TJPEGImage jpeg, const std::string& source, PictureDone done) {
  Image1->LoadJpeg(std::move(jpeg), source, Entered(std::move(done)));
}

void TForm1::CheckPicture(TJPEGImage jpeg, PictureDone done) {
  Image1->CheckJpeg(std::move(jpeg), Entered(std::move(done)));
}

void TForm1::ShowVideoPicture(const QImage& picture, QSize natural, const std::string& source) {
  Image1->SetFrame(picture, natural, source);
}

void TForm1::ClearPicture() {
  Image1->Clear();
}

std::string TForm1::PictureSource() const {
  return Image1->Loading() ? std::string() : Image1->Source();
}

void TForm1::SetPictureFill(bool fill) {
  Image1->SetAlignClient(fill);
  Image1->SetStretch(fill);
}

QSize TForm1::PictureNaturalSize() const {
  return Image1->PictureSize();
}

void TForm1::ShowLoadOutcome(const std::string& failure, const std::string& note) {
  ErrLbl->setText(failure.empty() ? QString() : QStringLiteral("!"));
  ErrLbl->setToolTip(QString::fromStdString(failure));
  // The wait is over: the new picture is shown, or "!" says why there is none.
  const bool waited = Image1->Dimmed();
  Image1->SetDimmed(false);
  if (!failure.empty()) {
    if (waited) {
      Image1->setToolTip(display::PictureToolTip(confirmedSlot_, confirmedUrl_,
                                                 QDateTime::fromSecsSinceEpoch(confirmedSecond_),
                                                 confirmedNote_));
    }
    return;
  }
  // When the shown picture was last confirmed fresh, and from which channel, so a stale one is
  // never taken as live, nor one camera for another. A stream confirms many pictures a second,
  // and the text names seconds: it is made once a second at most, or when the channel changes,
  // as finding the local time costs a look at the system's time zone.
  const qint64 second = QDateTime::currentSecsSinceEpoch();
  if (!waited && second == confirmedSecond_ && state.CHNo == confirmedSlot_ &&
      state.CurUrl == confirmedUrl_ && note == confirmedNote_) {
    return;
  }
  confirmedSecond_ = second;
  confirmedSlot_ = state.CHNo;
  confirmedUrl_ = state.CurUrl;
  confirmedNote_ = note;
  Image1->setToolTip(display::PictureToolTip(state.CHNo, state.CurUrl,
                                             QDateTime::fromSecsSinceEpoch(second), note));
}

void TForm1::ShowWaiting(int slot, const std::string& url) {
  if (confirmedSecond_ < 0) return;
  Image1->SetDimmed(true);
  Image1->setToolTip(display::WaitingToolTip(confirmedSlot_, confirmedUrl_,
                                             QDateTime::fromSecsSinceEpoch(confirmedSecond_),
                                             confirmedNote_, slot, url));
}

void TForm1::ResizeWindow(QSize outer) {
  resize(outer);
  LayOut();
}

QSize TForm1::AvailableArea() const {
  return screen()->availableGeometry().size();
}

void TForm1::SetZoomInEnabled(bool enabled) {
  LBtn->setEnabled(enabled);
}

void TForm1::SetZoomOutEnabled(bool enabled) {
  SBtn->setEnabled(enabled);
}

void TForm1::ShowMessage(const std::string& text) {
  ::ShowMessage(text);
}

bool TForm1::AskWarning(const std::string& text) {
  return ::AskWarning(text);
}

bool TForm1::AskRiskyWarning(const std::string& text) {
  return ::AskRiskyWarning(text);
}

std::string TForm1::InputBox(const std::string& caption, const std::string& prompt,
                             const std::string& initial) {
  return ::InputBox(caption, prompt, initial);
}
