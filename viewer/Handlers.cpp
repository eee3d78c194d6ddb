#include <QScopeGuard>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "display/Snapshot.h"
#include "display/Zoom.h"
#include "platform/net/PictureFetcher.h"
#include "platform/ui/Guard.h"
#include "platform/video/VideoStream.h"
#include "viewer/Form1.h"

// The handlers of the window's components, each handing its event to the subsystem that owns
// the operation.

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

void TForm1::UIWebBrowser1DownloadComplete(const DownloadOutcome& outcome) {
  display::DownloadComplete(*this, outcome, [this] { ImgSizeCap(); });
  channels::CertificateUntrusted(*this, outcome);
}

void TForm1::Video1PictureReady() {
  const QImage picture = Video1->TakePicture();
  if (picture.isNull()) return;
  display::VideoPictureComplete(*this, CurrentFetch(), picture, Video1->NaturalSize(),
                                [this] { ImgSizeCap(); });
}

void TForm1::Video1Failed(const std::string& reason) {
  DownloadOutcome outcome;
  outcome.fetch = CurrentFetch();
  outcome.url = Video1->Url();
  outcome.failure = reason;
  outcome.changed = false;
  display::DownloadComplete(*this, outcome, [this] { ImgSizeCap(); });
}

void TForm1::Probe1Probed(const ProbedCertificate& probed) {
  channels::CertificateProbed(*this, probed);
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

// A channel added, deleted or dropped is saved at once, so that nothing ending the process
// later can take it along.
void TForm1::PopMnuUrlPlusClick() {
  // Also when the new channel's URL is refused: the channel stays all the same.
  const auto save =
      qScopeGuard([this] { Guarded([this] { channels::SaveChannelChanges(*this); }); });
  channels::AddChannel(*this);
}

void TForm1::PopMnuUrlElaseClick() {
  channels::DeleteChannel(*this);
  channels::SaveChannelChanges(*this);
}

void TForm1::ImgSizeCap() {
  channels::ImgSizeCap(*this);
  // Runs at the end of a picture's completion, which reports no errors of its own.
  Guarded([this] { channels::SaveChannelChanges(*this); });
}

void TForm1::IniReadSub() {
  channels::IniReadSub(*this);
}

void TForm1::FormClose() {
  channels::SaveChannels(*this, !closingOnSignal_);
}

void TForm1::CapBtnClick() {
  display::CapBtnClick(*this);
}
