#include "platform/WebBrowser.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <utility>

#include "platform/Error.h"
#include "platform/LocalFile.h"
#include "platform/UrlCache.h"
#include "platform/UrlText.h"

namespace {

constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;
// How far the network thread may read ahead of us. Without a bound it reads a body that never
// ends as fast as the server sends, faster than the size check here can stop it.
constexpr qint64 kReadAheadBytes = 1024 * 1024;
constexpr int kMaxRedirects = 10;
const char* const kStopped = "中止されました";
const char* const kOverdue = "時間切れ (更新間隔のうちに届きませんでした)";
const char* const kTooLarge = "大きすぎます (64 MiB 超)";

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

// text with the password of url replaced, whichever way it was spelled.
QString WithoutPassword(QString text, const QUrl& url) {
  for (const QString& password :
       {url.password(QUrl::FullyDecoded), url.password(QUrl::FullyEncoded)}) {
    if (!password.isEmpty()) text.replace(password, "***");
  }
  return text;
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

TUIWebBrowser::TUIWebBrowser(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
}

TUIWebBrowser::~TUIWebBrowser() {
  if (!reply_) return;
  reply_->disconnect(this);
  reply_->abort();
}

void TUIWebBrowser::Navigate(const std::string& url) {
  const std::string refusal = Unfetchable(url);
  if (!refusal.empty()) throw Error(refusal);
  url_ = url;
  Start(false);
}

void TUIWebBrowser::Refresh() {
  if (url_.empty()) throw Error("まだURLを開いていません");
  Start(true);
}

void TUIWebBrowser::Stop() {
  if (reply_) Abandon(kStopped, true);
}

void TUIWebBrowser::StopOverdue() {
  if (reply_) Abandon(kOverdue, true);
}

void TUIWebBrowser::Start(bool revalidate) {
  // The superseded fetch says nothing about its URL's content, so its entry stays.
  if (reply_) Abandon(kStopped, false);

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
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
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

  QNetworkReply* reply = manager_->get(request);
  reply->setReadBufferSize(kReadAheadBytes);
  reply_ = reply;
  body_.clear();
  connect(reply, &QNetworkReply::finished, this, [this, reply] { Finish(reply); });
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
    WatchSize(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { TakeData(reply); });
}

void TUIWebBrowser::Finish(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply != reply_) return;
  reply_ = nullptr;

  const std::string failure = FailureOf(*reply, revalidating_);
  if (!failure.empty()) {
    Forget(url_);
    Complete(failure, false);
    return;
  }
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 304) {
    Complete("", false);
    return;
  }
  const QByteArray body = std::exchange(body_, {}) + reply->readAll();
  if (body.size() > kMaxBodyBytes) {
    Forget(url_);
    Complete(kTooLarge, false);
    return;
  }
  try {
    StoreCacheEntry(url_, reply->rawHeader("Content-Type").toStdString(), body);
  } catch (const Error& error) {
    Forget(url_);
    Complete(error.what(), false);
    return;
  }
  Known& known = known_[url_];
  const QByteArray bodyHash = QCryptographicHash::hash(body, QCryptographicHash::Sha1);
  const bool changed = bodyHash != known.bodyHash;
  known = {reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"), bodyHash};
  Complete("", changed);
}

void TUIWebBrowser::Complete(const std::string& failure, bool changed) {
  // Queued so that no caller ever sees the event from inside Navigate, Refresh or Stop.
  QMetaObject::invokeMethod(
      this,
      [this, failure, changed] {
        lastFailure_ = failure;
        lastChanged_ = changed;
        emit OnDownloadComplete();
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

void TUIWebBrowser::TakeData(QNetworkReply* reply) {
  if (reply != reply_) return;
  body_ += reply->readAll();
  WatchSize(body_.size(), 0);
}

void TUIWebBrowser::WatchSize(qint64 received, qint64 total) {
  if (received > kMaxBodyBytes || total > kMaxBodyBytes) Abandon(kTooLarge, true);
}

void TUIWebBrowser::Forget(const std::string& url) {
  RemoveCacheEntry(url);
  known_.erase(url);
}
