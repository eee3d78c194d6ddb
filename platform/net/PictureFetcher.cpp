#include "platform/net/PictureFetcher.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/files/LocalFile.h"
#include "platform/net/UrlCache.h"
#include "platform/net/UrlText.h"

namespace {

const char* const kStopped = "中止されました";
const char* const kOverdue = "時間切れ (更新間隔のうちに届きませんでした)";

// The reason a fetch of a URL that cannot be fetched at all is refused, or empty.
std::string Unfetchable(const std::string& text) {
  const QUrl url(QString::fromStdString(WithUserInfoAtsEncoded(text)));
  // Shown as typed, not as parsed: a password that breaks the parse must be hidden all the same.
  const std::string shown = MaskUrlPassword(text);
  if (!url.isValid() || url.isRelative()) return "URLではありません: " + shown;
  const QString scheme = url.scheme();
  if (scheme == "file") return {};
  if (scheme != "http" && scheme != "https") {
    return "開けないURLです (http、https、file のみ): " + shown;
  }
  if (url.host().isEmpty()) return "URLにホスト名がありません: " + shown;
  return {};
}

// Why an answer with status is no usable response, or empty when it is one (a 200, or a 304 to
// our question).
std::string StatusFailure(int status, bool revalidating) {
  const bool answered = status == 200 || (status == 304 && revalidating);
  return answered ? std::string() : "HTTP " + std::to_string(status);
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TUIWebBrowser::TUIWebBrowser(QObject* parent, const NetworkPolicy& policy)
    : QObject(parent),
      policy_(policy),
      transfer_(std::make_unique<HttpTransfer>(
          policy, HttpTransfer::Handlers{
                      [this](const char* bytes, std::size_t size) { TakeData(bytes, size); },
                      [this](const std::string& failure) { Finish(failure); }})) {}

TUIWebBrowser::~TUIWebBrowser() = default;

void TUIWebBrowser::Navigate(const std::string& url) {
  if (url != url_) part_.clear();
  url_ = url;
  Start(false);
  const std::string refusal = Unfetchable(url);
  if (!refusal.empty()) throw Error(refusal);
}

void TUIWebBrowser::Refresh() {
  if (fetch_ == 0) throw Error("まだURLを開いていません");
  // A flowing stream brings every new picture by itself.
  if (transfer_->Active() && stream_) return;
  Start(true);
}

void TUIWebBrowser::Stop() {
  // The user only called the fetch off; what it was to replace is still the latest content.
  if (transfer_->Active()) Abandon("", false);
}

void TUIWebBrowser::StopOverdue() {
  if (transfer_->Active()) Abandon(kOverdue, true);
}

void TUIWebBrowser::StopRefused(const std::string& reason) {
  if (transfer_->Active()) Abandon(reason, true);
}

void TUIWebBrowser::Start(bool revalidate) {
  // The superseded fetch says nothing about its URL's content, so its entry stays.
  if (transfer_->Active()) Abandon(kStopped, false);
  stream_.reset();
  ++fetch_;
  fetchUrl_ = url_;

  const std::string refusal = Unfetchable(url_);
  if (!refusal.empty()) {
    Complete(refusal, false);
    return;
  }
  if (IsFileUrl(url_)) {
    // Local files are read in place (see LookupCacheFile); nothing to download.
    try {
      CheckPictureFile(LookupCacheFile(url_));
      Complete("", true);
    } catch (const Error& error) {
      Complete(MaskUrlPassword(error.what()), false);
    }
    return;
  }

  std::vector<std::string> headers;
  revalidating_ = false;
  const auto known = known_.find(url_);
  // Without the old file a "not modified" would leave nothing to show, so ask for it whole.
  const std::string cached = LookupCacheFile(url_);
  if (revalidate && known != known_.end() && !cached.empty() &&
      QFileInfo::exists(QString::fromStdString(cached))) {
    if (!known->second.etag.isEmpty()) {
      headers.push_back("If-None-Match: " + known->second.etag.toStdString());
    }
    if (!known->second.lastModified.isEmpty()) {
      headers.push_back("If-Modified-Since: " + known->second.lastModified.toStdString());
    }
    revalidating_ = !headers.empty();
  }
  body_.clear();
  transfer_->Start(url_, headers);
}

void TUIWebBrowser::Finish(const std::string& transferFailure) {
  const HttpHead& head = transfer_->Head();
  std::string failure = MaskUrlPassword(
      transferFailure.empty() ? StatusFailure(head.status, revalidating_) : transferFailure);
  if (stream_) {
    // The server ended its stream: what it sent last stays on show, and a refresh reopens it.
    if (failure.empty() && part_.isEmpty()) failure = "画像が届きませんでした";
    Complete(failure, false);
    return;
  }
  if (!failure.empty()) {
    body_.clear();
    Forget(url_);
    Complete(failure, false, {}, transfer_->Untrusted());
    return;
  }
  if (head.status == 304) {
    Complete("", false);
    return;
  }
  const QByteArray body = std::exchange(body_, {});
  try {
    StoreCacheEntry(url_, head.contentType, body);
  } catch (const Error& error) {
    // The picture came whole: it is shown from memory, and only the cache's copy is missing
    // (no entry is left to pass for it).
    Forget(url_);
    Complete("", true, body, {}, error.what());
    return;
  }
  Known& known = known_[url_];
  const size_t bodyHash = qHashBits(body.constData(), size_t(body.size()));
  const bool changed = bodyHash != known.bodyHash;
  known = {Bytes(head.etag), Bytes(head.lastModified), bodyHash, body.size()};
  Complete("", changed, changed ? body : QByteArray());
}

void TUIWebBrowser::Complete(const std::string& failure, bool changed, QByteArray body,
                             TlsServer untrusted, std::string cacheFailure) {
  DownloadOutcome outcome{fetch_,
                          fetchUrl_,
                          {},
                          failure,
                          changed,
                          {},
                          std::move(body),
                          std::move(untrusted),
                          std::move(cacheFailure)};
  const bool streamed = stream_ != nullptr;
  if (!streamed) outcome.cacheFile = LookupCacheFile(fetchUrl_);
  // Queued so that no caller ever sees the event from inside Navigate, Refresh or Stop.
  QMetaObject::invokeMethod(
      this,
      [this, outcome = std::move(outcome), streamed]() mutable {
        // A stopped or ended stream shows its last part again, as a download its last file.
        if (streamed && outcome.failure.empty()) outcome.part = part_;
        emit OnDownloadComplete(outcome);
      },
      Qt::QueuedConnection);
}

void TUIWebBrowser::Abandon(const std::string& failure, bool forgetEntry) {
  transfer_->Stop();
  body_.clear();
  if (forgetEntry) Forget(url_);
  Complete(failure, false);
}

void TUIWebBrowser::TakeData(const char* bytes, std::size_t size) {
  const HttpHead& head = transfer_->Head();
  const auto length = static_cast<qsizetype>(size);
  try {
    // Only a 200 is taken as a stream: any other status keeps every limit, whatever its type.
    if (!stream_ && body_.isEmpty() && head.status == 200) {
      const QByteArray boundary = MultipartStream::BoundaryOf(Bytes(head.contentType));
      if (!boundary.isEmpty()) TakeAsStream(boundary);
    }
    if (stream_) {
      FeedStream(QByteArray(bytes, length));
      return;
    }
    if (body_.isEmpty()) ReserveBody(head.contentLength);
    const bool starting = body_.size() < limits::kStreamSniffBytes;
    body_.append(bytes, length);
    // Some cameras send their stream as a plain octet stream, which its first lines give away.
    if (starting && head.status == 200 && body_.startsWith("--")) {
      const QByteArray boundary = MultipartStream::BoundaryOfBody(body_);
      if (boundary.isEmpty()) return;
      TakeAsStream(boundary);
      FeedStream(std::exchange(body_, {}));
    }
  } catch (const Error& error) {
    Abandon(error.what(), true);
  }
}

void TUIWebBrowser::ReserveBody(std::int64_t claimed) {
  const auto known = known_.find(url_);
  if (claimed <= 0 || known == known_.end()) return;
  // A Content-Length alone claims room that no byte may ever fill; what this URL really sent
  // last time bounds it, and spares a camera's steady pictures the copies of a growing buffer.
  const std::int64_t room = std::min(
      {claimed, 2 * std::int64_t(known->second.bodyBytes), std::int64_t(policy_.maxBodyBytes)});
  body_.reserve(static_cast<qsizetype>(room));
}

void TUIWebBrowser::TakeAsStream(const QByteArray& boundary) {
  stream_ = std::make_unique<MultipartStream>(boundary, policy_.maxBodyBytes);
  transfer_->TakeAsStream();
}

void TUIWebBrowser::FeedStream(const QByteArray& bytes) {
  if (stream_->Feed(bytes) > 0) {
    part_ = stream_->LatestPart();
    DeliverPart();
  }
}

void TUIWebBrowser::DeliverPart() {
  if (partQueued_) return;
  partQueued_ = true;
  // The part is taken when the completion is delivered, so a slow reader gets the newest.
  QMetaObject::invokeMethod(
      this,
      [this, fetch = fetch_, url = fetchUrl_] {
        partQueued_ = false;
        if (part_.isEmpty()) return;
        emit OnDownloadComplete({fetch, url, {}, {}, true, part_, {}, {}});
      },
      Qt::QueuedConnection);
}

void TUIWebBrowser::Forget(const std::string& url) {
  RemoveCacheEntry(url);
  known_.erase(url);
}

#include "moc_PictureFetcher.cpp"
