#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "display/FetchDisplay.h"
#include "platform/net/CertificateProbe.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/SnapshotDownload.h"
#include "platform/picture/ImageControl.h"
#include "platform/ui/Dialogs.h"
#include "platform/video/VideoStream.h"
#include "state/ViewerState.h"
#include "viewer/Form1.h"

// What the subsystems ask of the window (ViewerWindow), done with the window's components.

// A live video channel has its own fetcher; the other one stands idle meanwhile. A URL the
// picture fetcher refuses is held by it all the same: the last video goes.
void TForm1::Navigate(const std::string& url) {
  const bool video = TVideoStream::Handles(url);
  if (video) {
    Video1->Open(url);
    UIWebBrowser1->Stop();
    showsVideo_ = true;
  } else {
    Video1->Close();
    showsVideo_ = false;
    UIWebBrowser1->Navigate(url);
  }
}

void TForm1::Refresh() {
  showsVideo_ ? Video1->Refresh() : UIWebBrowser1->Refresh();
}

void TForm1::Stop(bool overdue) {
  if (showsVideo_) {
    overdue ? Video1->StopOverdue() : Video1->Close();
  } else {
    overdue ? UIWebBrowser1->StopOverdue() : UIWebBrowser1->Stop();
  }
}

void TForm1::Refuse(const std::string& reason) {
  UIWebBrowser1->StopRefused(reason);
}

std::uint64_t TForm1::CurrentFetch() const {
  // The video's sessions are numbered apart from the other fetcher's fetches, so that neither
  // fetcher's completion can pass for the other's.
  constexpr std::uint64_t kVideoSession = 1ULL << 63;
  return showsVideo_ ? kVideoSession | Video1->CurrentSession() : UIWebBrowser1->CurrentFetch();
}

TTimer* TForm1::TimerFor(Timer timer) const {
  return timer == Timer::Refresh ? RefTimer : StpTimer;
}

void TForm1::SetTimerInterval(Timer timer, std::uint32_t milliseconds) {
  TimerFor(timer)->SetInterval(milliseconds);
}

void TForm1::SetTimerEnabled(Timer timer, bool enabled) {
  TimerFor(timer)->SetEnabled(enabled);
}

void TForm1::ShowPicture(TJPEGImage jpeg, const std::string& source, PictureDone done) {
  Image1->LoadJpeg(std::move(jpeg), source, std::move(done));
}

void TForm1::CheckPicture(TJPEGImage jpeg, PictureDone done) {
  Image1->CheckJpeg(std::move(jpeg), std::move(done));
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
  if (!failure.empty()) return;
  // When the shown picture was last confirmed fresh, and from which channel, so a stale one is
  // never taken as live, nor one camera for another. A stream confirms many pictures a second,
  // and the text names seconds: it is made once a second at most, or when the channel changes,
  // as finding the local time costs a look at the system's time zone.
  const qint64 second = QDateTime::currentSecsSinceEpoch();
  if (second == confirmedSecond_ && state.CHNo == confirmedSlot_ && state.CurUrl == confirmedUrl_ &&
      note == confirmedNote_) {
    return;
  }
  confirmedSecond_ = second;
  confirmedSlot_ = state.CHNo;
  confirmedUrl_ = state.CurUrl;
  confirmedNote_ = note;
  Image1->setToolTip(display::PictureToolTip(state.CHNo, state.CurUrl,
                                             QDateTime::fromSecsSinceEpoch(second), note));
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

void TForm1::DownloadToFile(const std::string& url, const std::string& file) {
  DomEvent1->DownloadToFile(url, file);
}

void TForm1::SaveToFile(const QByteArray& bytes, const std::string& file) {
  DomEvent1->SaveToFile(bytes, file);
}

QByteArray TForm1::StreamPicture() const {
  return UIWebBrowser1->LatestPart();
}

bool TForm1::SaveVideoPicture(const std::string& file) {
  if (!showsVideo_) return false;
  Video1->Snapshot([this, file](const QByteArray& jpeg) {
    if (!jpeg.isEmpty()) DomEvent1->SaveToFile(jpeg, file);
  });
  return true;
}

void TForm1::ProbeCertificate(const std::string& host, int port) {
  Probe1->Start({host, port});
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
