/*
 * Keeps one viewer window fed by a loopback server, so that benchmarks can hand it completions
 * without timing the network. The constructor sets the settings path and the default URL before it
 * makes the form, then waits for a first picture. Serve fetches a picture under two fresh URLs
 * through Arrive, and Unchanged builds the completion that a benchmark then passes to the form
 * itself.
 */
#include "bench/BenchViewer.h"

#include <QSignalSpy>
#include <stdexcept>

#include "platform/files/AppPaths.h"
#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "viewer/Form1.h"

namespace {

constexpr int kTimeoutMs = 30000;

}  // namespace

BenchViewer& BenchViewer::Get() {
  static BenchViewer viewer;
  return viewer;
}

BenchViewer::BenchViewer() {
  OverrideSettingsFilePath((home_.Path() + "/nanomiru.ini").toStdString());
  server_.Route("/start.jpg",
                TestHttpServer::WithEntityTag(MakeJpeg(PhotoLike(320, 240, 0.04, 1)), "\"s\""));
  UseDefaultUrl(server_.Url("/start.jpg"));
  form_ = MakeViewer();
  // The benchmarks drive every fetch; a timed refresh in between would supersede one of them.
  form_->RefTimer->SetEnabled(false);
  QSignalSpy completed(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
  // The spy misses a completion delivered before it was connected, so the wait is skipped when a
  // picture is already there.
  if (form_->Image1->Empty() && !completed.wait(kTimeoutMs)) {
    throw std::runtime_error("the viewer showed no first picture");
  }
}

std::pair<std::string, std::string> BenchViewer::Serve(const BenchPicture& picture) {
  // The counter gives each call paths and a tag of its own: the third call serves /3/first.jpg and
  // /3/second.jpg, both tagged "3", so nothing kept from an earlier picture matches.
  const QString prefix = QStringLiteral("/%1/").arg(++served_);
  const QByteArray etag = "\"" + QByteArray::number(served_) + "\"";
  server_.Route(prefix + "first.jpg", TestHttpServer::WithEntityTag(picture.jpeg, etag));
  server_.Route(prefix + "second.jpg", TestHttpServer::WithEntityTag(picture.jpeg, etag));
  const std::string first = server_.Url(prefix + "first.jpg").toStdString();
  const std::string second = server_.Url(prefix + "second.jpg").toStdString();
  Arrive(first, false);
  Arrive(second, false);
  const DownloadOutcome revalidated = Arrive(second, true);
  if (revalidated.changed || !revalidated.failure.empty()) {
    throw std::runtime_error("the revalidation did not come back unchanged");
  }
  return {first, second};
}

void BenchViewer::Zoom(int level, int width, int height) {
  form_->state.ImgW = width;
  form_->state.ImgH = height;
  form_->state.SizeLv = static_cast<std::uint8_t>(level);
  form_->FormLS();
}

void BenchViewer::Settle() {
  // The picture arrives first; preparing it for the size shown may then start another job.
  do {
    while (form_->Image1->Decoding()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Called for its side effect: it may start a job for the size shown, which the outer condition
    // then waits for.
    form_->Image1->Prepared();
  } while (form_->Image1->Decoding());
}

FeedPicture BenchViewer::Unchanged(const std::string& url) const {
  // No request is made: the current download of url is taken and only its changed flag is cleared.
  FeedPicture picture = CurrentDownloadOf(*form_, url);
  picture.changed = false;
  return picture;
}

DownloadOutcome BenchViewer::Arrive(const std::string& url, bool refresh) {
  DownloadOutcome outcome;
  QSignalSpy completed(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
  // The lambda writes to a local by reference, so the connection must not outlive this call. It is
  // made before the fetch starts, so that the outcome is not missed.
  const QMetaObject::Connection taken =
      QObject::connect(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete,
                       [&outcome](const DownloadOutcome& delivered) { outcome = delivered; });
  form_->state.CurUrl = url;
  if (refresh) {
    form_->RefTimerTimer();
  } else {
    form_->Feed1->Open(form_->state.CurUrl);
  }
  const bool arrived = completed.wait(kTimeoutMs);
  // Disconnected before Settle runs the event loop again, where a later completion could overwrite
  // outcome.
  QObject::disconnect(taken);
  if (!arrived) throw std::runtime_error("no completion for " + url);
  Settle();
  return outcome;
}
