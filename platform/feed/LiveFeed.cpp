#include "platform/feed/LiveFeed.h"

#include <QScopeGuard>

#include "platform/net/CertificateProbe.h"
#include "platform/net/DownloadOutcome.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/SnapshotDownload.h"
#include "platform/video/VideoStream.h"

namespace {

// How many of the browser's fetches the feed keeps the numbers of: a completion comes soon
// after the fetch it ends is superseded, if at all.
constexpr std::size_t kRememberedFetches = 16;

}  // namespace

TFeed::TFeed(QObject* parent, TUIWebBrowser& browser, TVideoStream& video, TDomEvent& saver,
             CertificateProbe& probe)
    : QObject(parent), browser_(browser), video_(video), saver_(saver), probe_(probe) {
  connect(&browser_, &TUIWebBrowser::OnDownloadComplete, this, &TFeed::BrowserCompleted);
  connect(&video_, &TVideoStream::PictureReady, this, &TFeed::VideoPictureReady);
  connect(&video_, &TVideoStream::Failed, this, &TFeed::VideoFailed);
}

void TFeed::Open(const std::string& url) {
  // A live video has its own fetcher; the other one stands idle meanwhile.
  if (TVideoStream::Handles(url)) {
    // A URL the video refuses is held all the same, and its session fails for the reason it
    // gives.
    const std::uint64_t before = video_.CurrentSession();
    const auto opened = qScopeGuard([this, &url, before] {
      browser_.Stop();
      source_ = Source::kVideo;
      VideoStarted(before);
      url_ = url;
      part_.clear();
    });
    video_.Open(url);
    return;
  }
  video_.Close();
  source_ = Source::kBrowser;
  url_ = url;
  part_.clear();
  // A URL the browser refuses is held all the same, and its fetch fails for the reason it gives.
  const std::uint64_t before = browser_.CurrentFetch();
  const auto numbered = qScopeGuard([this, before] { BrowserStarted(before); });
  browser_.Navigate(url);
}

void TFeed::Refresh() {
  if (source_ == Source::kVideo) {
    const std::uint64_t before = video_.CurrentSession();
    video_.Refresh();
    VideoStarted(before);
  } else {
    const std::uint64_t before = browser_.CurrentFetch();
    browser_.Refresh();
    BrowserStarted(before);
  }
}

bool TFeed::AwaitsFirstPicture() const {
  return source_ == Source::kVideo && video_.AwaitsFirstPicture();
}

void TFeed::Stop(bool overdue) {
  if (source_ == Source::kVideo) {
    overdue ? video_.StopOverdue() : video_.Close();
  } else {
    overdue ? browser_.StopOverdue() : browser_.Stop();
  }
}

void TFeed::Refuse(const std::string& reason) {
  if (source_ == Source::kBrowser) browser_.StopRefused(reason);
}

void TFeed::ProbeCertificate(const TlsServer& server) {
  probe_.Start(server);
}

void TFeed::Snapshot(const std::string& file) {
  if (source_ == Source::kVideo) {
    // Nothing to save yet is said as a failure to save, never passed over in silence.
    video_.Snapshot([this, file](const QByteArray& jpeg) { saver_.SaveToFile(jpeg, file); });
  } else if (!part_.isEmpty()) {
    // A stream never ends, so what it sent last is saved instead of downloading it.
    saver_.SaveToFile(part_, file);
  } else {
    saver_.DownloadToFile(url_, file);
  }
}

void TFeed::SetShownSize(QSize size) {
  video_.SetShownSize(size);
}

void TFeed::BrowserStarted(std::uint64_t before) {
  const std::uint64_t started = browser_.CurrentFetch();
  if (started == before) return;
  browserFetches_[started] = ++fetch_;
  if (browserFetches_.size() > kRememberedFetches) browserFetches_.erase(browserFetches_.begin());
}

void TFeed::VideoStarted(std::uint64_t before) {
  if (video_.CurrentSession() != before) videoFetch_ = ++fetch_;
}

std::uint64_t TFeed::BrowserFetchOf(std::uint64_t browserFetch) const {
  const auto known = browserFetches_.find(browserFetch);
  return known == browserFetches_.end() ? 0 : known->second;
}

void TFeed::BrowserCompleted(const DownloadOutcome& outcome) {
  const std::uint64_t fetch = BrowserFetchOf(outcome.fetch);
  if (!outcome.failure.empty()) {
    FeedEnd end;
    end.feed = this;
    end.fetch = fetch;
    end.url = outcome.url;
    end.file = outcome.cacheFile;
    end.reason = outcome.failure;
    end.untrusted = outcome.untrusted;
    emit Ended(end);
    return;
  }
  FeedPicture picture;
  picture.feed = this;
  picture.fetch = fetch;
  picture.url = outcome.url;
  picture.file = outcome.cacheFile;
  picture.changed = outcome.changed;
  if (outcome.part.isEmpty()) {
    picture.kind = FeedPicture::Kind::kStill;
    picture.bytes = outcome.body;
    picture.cacheFailure = outcome.cacheFailure;
  } else {
    picture.kind = FeedPicture::Kind::kPart;
    picture.bytes = outcome.part;
    if (fetch == fetch_) part_ = outcome.part;
  }
  emit Picture(picture);
}

void TFeed::VideoPictureReady() {
  FeedPicture picture;
  picture.frame = video_.TakePicture();
  if (picture.frame.isNull()) return;
  picture.feed = this;
  picture.fetch = videoFetch_;
  picture.url = video_.Url();
  picture.kind = FeedPicture::Kind::kFrame;
  picture.natural = video_.NaturalSize();
  emit Picture(picture);
}

void TFeed::VideoFailed(const QString& reason) {
  FeedEnd end;
  end.feed = this;
  end.fetch = videoFetch_;
  end.url = video_.Url();
  end.reason = reason.toStdString();
  emit Ended(end);
}

#include "moc_LiveFeed.cpp"
