#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include "channels/Channels.h"
#include "display/Display.h"
#include "platform/Dialogs.h"
#include "platform/ImageControl.h"
#include "platform/Shell.h"
#include "platform/WebBrowser.h"
#include "platform/video/VideoStream.h"
#include "viewer/Form1.h"

// The handlers of the window's components, each handing its event to the subsystem that owns
// the operation, and what those subsystems ask of the window in return.

void TForm1::RefTimerTimer() {
  display::RefTimerTimer(*this);
}

void TForm1::StpTimerTimer() {
  display::StpTimerTimer(*this);
}

void TForm1::PopMnuRefClick() {
  display::RefreshNow(*this);
}

void TForm1::PopMnuStpClick() {
  display::StopFetch(*this);
}

void TForm1::UIWebBrowser1DownloadComplete() {
  if (showsVideo_) return;  // a fetch the video channel superseded
  display::DownloadComplete(*this, {UIWebBrowser1->LastFailure(), UIWebBrowser1->LastChanged(),
                                    UIWebBrowser1->LastPart(), UIWebBrowser1->LastBody()});
}

void TForm1::Video1PictureReady() {
  const QImage picture = Video1->TakePicture();
  if (picture.isNull()) return;
  display::VideoPictureComplete(*this, picture, Video1->NaturalSize());
}

void TForm1::Video1Failed(const std::string& reason) {
  display::FetchOutcome outcome;
  outcome.failure = reason;
  outcome.changed = false;
  display::DownloadComplete(*this, outcome);
}

void TForm1::FormLS() {
  display::ApplyZoomLevel(*this);
}

void TForm1::LBtnClick() {
  display::ZoomIn(*this);
}

void TForm1::SBtnClick() {
  display::ZoomOut(*this);
}

void TForm1::CHUpSub() {
  channels::CHUpSub(*this);
}

void TForm1::CHDownSub() {
  channels::CHDownSub(*this);
}

void TForm1::PopMnuUrlPlusClick() {
  channels::AddChannel(*this);
}

void TForm1::PopMnuUrlElaseClick() {
  channels::DeleteChannel(*this);
}

void TForm1::ImgSizeCap() {
  channels::ImgSizeCap(*this);
}

void TForm1::IniReadSub() {
  channels::IniReadSub(*this);
}

void TForm1::FormClose() {
  channels::SaveChannels(*this);
}

void TForm1::CapBtnClick() {
  display::CapBtnClick(*this);
}

// A live video channel has its own fetcher; the other one stands idle meanwhile.
void TForm1::Navigate(const std::string& url) {
  const bool video = TVideoStream::Handles(url);
  if (video) {
    Video1->Open(url);
    UIWebBrowser1->Stop();
  } else {
    UIWebBrowser1->Navigate(url);
    Video1->Close();
  }
  showsVideo_ = video;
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

QSize TForm1::PictureControlSize() const {
  return Image1->size();
}

void TForm1::ShowLoadOutcome(const std::string& failure) {
  ErrLbl->setText(failure.empty() ? QString() : QStringLiteral("!"));
  ErrLbl->setToolTip(QString::fromStdString(failure));
  // The time the shown picture was last confirmed fresh, so a stale one is never taken as live.
  // A stream confirms many pictures a second, and the text names seconds: it is made once a
  // second at most, as finding the local time costs a look at the system's time zone.
  const qint64 second = QDateTime::currentSecsSinceEpoch();
  if (failure.empty() && second != confirmedSecond_) {
    confirmedSecond_ = second;
    Image1->setToolTip(
        QStringLiteral("最終更新: ") +
        QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
  }
}

void TForm1::ResizeWindow(QSize outer) {
  resize(outer);
  LayOut();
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

void TForm1::ShowMessage(const std::string& text) {
  ::ShowMessage(text);
}

bool TForm1::AskWarning(const std::string& text) {
  return ::AskWarning(text);
}

std::string TForm1::InputBox(const std::string& caption, const std::string& prompt,
                             const std::string& initial) {
  return ::InputBox(caption, prompt, initial);
}

void TForm1::SetRefreshInterval(std::int32_t milliseconds) {
  display::SetRefreshInterval(*this, milliseconds);
}
