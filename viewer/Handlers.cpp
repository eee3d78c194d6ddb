#include <QScopeGuard>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "display/Snapshot.h"
#include "display/Zoom.h"
#include "platform/ui/Guard.h"
#include "viewer/Form1.h"
#include "viewer/ViewerProgram.h"

// The handlers of the window's components, each handing its event to the subsystem that owns
// the operation.

void TForm1::RefTimerTimer() {
  display::RefTimerTimer(Self());
}

void TForm1::StpTimerTimer() {
  display::StpTimerTimer(Self());
}

void TForm1::PopMnuRefClick() {
  display::RefreshNow(Self());
}

void TForm1::PopMnuStpClick() {
  display::StopFetch(Self());
}

void TForm1::UIWebBrowser1DownloadComplete(const FeedPicture& picture) {
  channels::PictureArrived(Self(), picture);
}

void TForm1::UIWebBrowser1DownloadComplete(const FeedEnd& end) {
  channels::FeedEnded(Self(), end);
}

void TForm1::Probe1Probed(const ProbedCertificate& probed) {
  channels::CertificateProbed(Self(), probed);
}

void TForm1::FormLS() {
  display::ApplyZoomLevel(Self());
}

void TForm1::LBtnClick() {
  display::ZoomIn(Self());
}

void TForm1::SBtnClick() {
  display::ZoomOut(Self());
}

void TForm1::CHUpSub() {
  channels::CHUpSub(Self());
}

void TForm1::CHDownSub() {
  channels::CHDownSub(Self());
}

// A channel added, deleted or dropped is saved at once, so that nothing ending the process
// later can take it along.
void TForm1::PopMnuUrlPlusClick() {
  // Also when the new channel's URL is refused: the channel stays all the same.
  const auto save =
      qScopeGuard([this] { Guarded([this] { channels::SaveChannelChanges(Self()); }); });
  channels::AddChannel(Self());
}

void TForm1::PopMnuUrlElaseClick() {
  const int deleted = channels::DeleteChannel(Self());
  if (deleted && windows) windows->SlotRemoved(*this, deleted);
  channels::SaveChannelChanges(Self());
}

void TForm1::PopMnuNewWinClick() {
  if (windows) windows->OpenBeside(*this);
}

void TForm1::ImgSizeCap() {
  channels::ImgSizeCap(Self());
  channels::SaveChannelChanges(Self());
}

void TForm1::IniReadSub() {
  channels::IniReadSub(Self());
}

void TForm1::FormClose() {
  if (windows) windows->BeforeSave(*this);
  // Deleting a settings file of no use is offered only as the program ends.
  channels::SaveChannels(Self(), !closingOnSignal_ && (!windows || windows->IsLast(*this)));
}

void TForm1::CapBtnClick() {
  display::CapBtnClick(Self());
}
