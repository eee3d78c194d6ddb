#include "platform/net/PictureFetcher.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <utility>

#include "platform/Error.h"
#include "platform/files/LocalFile.h"
#include "platform/net/NetworkPolicy.h"
#include "platform/net/UrlCache.h"
#include "platform/net/UrlText.h"

namespace {

const char* const kStopped = "中止されました";
const char* const kOverdue = "時間切れ (更新間隔のうちに届きませんでした)";

// The reason a fetch of a URL that cannot be fetched at all is refused, or empty.
std::string Unfetchable(const std::string& text) {
  const QUrl url(QString::fromStdString(text));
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

// A short Japanese name for a network failure.
QString FailureName(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return "接続できません";
    case QNetworkReply::RemoteHostClosedError:
      return "接続が途中で切れました";
    case QNetworkReply::HostNotFoundError:
      return "サーバーが見つかりません";
    case QNetworkReply::TimeoutError:
      return "時間切れ";
    case QNetworkReply::OperationCanceledError:
      return kStopped;
    case QNetworkReply::SslHandshakeFailedError:
      return "安全な接続ができません (証明書が信頼できない可能性があります)";
    case QNetworkReply::TooManyRedirectsError:
      return "リダイレクトが多すぎます";
    case QNetworkReply::InsecureRedirectError:
      return "安全でないリダイレクトです";
    case QNetworkReply::AuthenticationRequiredError:
      return "認証が必要です";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return "プロキシ経由で接続できません";
    default:
      return "取得できません";
  }
}

// Why reply brought no usable response, or empty when it did (a 200, or a 304 to our question).
std::string FailureOf(const QNetworkReply& reply, bool revalidating) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool answered = status == 200 || (status == 304 && revalidating);
  if (reply.error() == QNetworkReply::NoError || status >= 400) {
    return answered ? std::string() : "HTTP " + std::to_string(status);
  }
  QString text = FailureName(reply.error()) + " (" + reply.errorString() + ")";
  text = WithoutPassword(WithoutPassword(text, reply.request().url()), reply.url());
  return MaskUrlPassword(text.toStdString());
}

}  // namespace

TUIWebBrowser::TUIWebBrowser(QObject* parent, const NetworkPolicy& policy)
    : QObject(parent), manager_(NewNetworkAccessManager(this)), policy_(policy) {}

TUIWebBrowser::~TUIWebBrowser() {
  if (!reply_) return;
  reply_->disconnect(this);
  reply_->abort();
}

void TUIWebBrowser::Navigate(const std::string& url) {
  const std::string refusal = Unfetchable(url);
  if (!refusal.empty()) throw Error(refusal);
  if (url != url_) part_.clear();
  url_ = url;
  Start(false);
}

void TUIWebBrowser::Refresh() {
  if (url_.empty()) throw Error("まだURLを開いていません");
  // A flowing stream brings every new picture by itself.
  if (reply_ && stream_) return;
  Start(true);
}

void TUIWebBrowser::Stop() {
  // The user only called the fetch off; what it was to replace is still the latest content.
  if (reply_) Abandon("", false);
}

void TUIWebBrowser::StopOverdue() {
  if (reply_) Abandon(kOverdue, true);
}

void TUIWebBrowser::StopRefused(const std::string& reason) {
  if (reply_) Abandon(reason, true);
}

void TUIWebBrowser::Start(bool revalidate) {
  // The superseded fetch says nothing about its URL's content, so its entry stays.
  if (reply_) Abandon(kStopped, false);
  stream_.reset();
  ++fetch_;
  fetchUrl_ = url_;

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

  const QUrl url(QString::fromStdString(url_));
  QNetworkRequest request = policy_.Request(url);
  revalidating_ = false;
  const auto known = known_.find(url_);
  // Without the old file a "not modified" would leave nothing to show, so ask for it whole.
  const std::string cached = LookupCacheFile(url_);
  if (revalidate && known != known_.end() && !cached.empty() &&
      QFileInfo::exists(QString::fromStdString(cached))) {
    if (!known->second.etag.isEmpty()) request.setRawHeader("If-None-Match", known->second.etag);
    if (!known->second.lastModified.isEmpty()) {
      request.setRawHeader("If-Modified-Since", known->second.lastModified);
    }
    revalidating_ = !known->second.etag.isEmpty() || !known->second.lastModified.isEmpty();
  }

  NetworkPolicy::Handlers handlers;
  handlers.onData = [this](QNetworkReply& reply, const QByteArray& bytes) {
    if (&reply == reply_) TakeData(reply, bytes);
  };
  handlers.streams = true;
  handlers.onBreach = [this](QNetworkReply& reply, const std::string& reason) {
    if (&reply == reply_) Abandon(reason, true);
  };
  QNetworkReply* reply = policy_.Start(*manager_, request, std::move(handlers));
  reply_ = reply;
  body_.clear();
  connect(reply, &QNetworkReply::finished, this, [this, reply] { Finish(reply); });
}

void TUIWebBrowser::Finish(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply != reply_) return;
  reply_ = nullptr;

  std::string failure = FailureOf(*reply, revalidating_);
  if (stream_) {
    // The server ended its stream: what it sent last stays on show, and a refresh reopens it.
    if (failure.empty() && part_.isEmpty()) failure = "画像が届きませんでした";
    Complete(failure, false);
    return;
  }
  if (!failure.empty()) {
    Forget(url_);
    Complete(failure, false);
    return;
  }
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 304) {
    Complete("", false);
    return;
  }
  const QByteArray body = std::exchange(body_, {});
  try {
    StoreCacheEntry(url_, reply->rawHeader("Content-Type").toStdString(), body);
  } catch (const Error& error) {
    Forget(url_);
    Complete(error.what(), false);
    return;
  }
  Known& known = known_[url_];
  const size_t bodyHash = qHashBits(body.constData(), size_t(body.size()));
  const bool changed = bodyHash != known.bodyHash;
  known = {reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"), bodyHash};
  Complete("", changed, changed ? body : QByteArray());
}

void TUIWebBrowser::Complete(const std::string& failure, bool changed, QByteArray body) {
  DownloadOutcome outcome{fetch_, fetchUrl_, {}, failure, changed, {}, std::move(body)};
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
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
  body_.clear();
  if (forgetEntry) Forget(url_);
  Complete(failure, false);
}

void TUIWebBrowser::TakeData(QNetworkReply& reply, const QByteArray& bytes) {
  try {
    if (!stream_ && body_.isEmpty() && IsStream(reply)) {
      stream_ = std::make_unique<MultipartStream>(
          MultipartStream::BoundaryOf(reply.rawHeader("Content-Type")), policy_.maxBodyBytes);
    }
    if (!stream_) {
      // Grown with what arrives: a Content-Length claims room that no byte may ever fill.
      body_ += bytes;
      return;
    }
    if (stream_->Feed(bytes) > 0) {
      part_ = stream_->LatestPart();
      DeliverPart();
    }
  } catch (const Error& error) {
    Abandon(error.what(), true);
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
        emit OnDownloadComplete({fetch, url, {}, {}, true, part_, {}});
      },
      Qt::QueuedConnection);
}

void TUIWebBrowser::Forget(const std::string& url) {
  RemoveCacheEntry(url);
  known_.erase(url);
}
