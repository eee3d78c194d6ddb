#include "platform/net/NetworkPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "platform/net/MultipartStream.h"
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

namespace {

std::string Seconds(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

QNetworkRequest NetworkPolicy::Request(const QUrl& url) const {
  QNetworkRequest request(url);
  // Qt's own disk cache stays out of it: the viewer keeps its own, and a picture is always new.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Never from https down to http. Credentials come from the URL's user info and are answered
  // per host and port, so a redirect to another host or port goes there without them.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(maxRedirects);
#if QT_CONFIG(ssl)
  // Only certificates the system trusts; a self-signed one is refused, never waved through.
  // A plain http request that is redirected to https takes the system's defaults, which verify
  // the same way; it need not load the TLS library up front.
  if (url.scheme() != QLatin1String("https")) return request;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  tls.setProtocol(QSsl::SecureProtocols);
  request.setSslConfiguration(tls);
#endif
  return request;
}

QNetworkReply* NetworkPolicy::Start(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                    Handlers handlers) const {
  QNetworkReply* reply = manager.get(request);
  reply->setReadBufferSize(readAheadBytes);

  // The watch lives and dies with the reply; once the reply has finished it says nothing more.
  struct Watch {
    Handlers handlers;
    qint64 received = 0;
    int sends = 0;  // of the request to where it is now, after the last redirect
    bool over = false;
    bool stream = false;  // a live stream, bounded by its caller part by part
  };
  auto watch = std::make_shared<Watch>(Watch{std::move(handlers)});
  auto* stall = new QTimer(reply);
  auto* deadline = new QTimer(reply);
  const auto breach = [watch, reply, stall, deadline](const std::string& reason) {
    if (watch->over) return;
    watch->over = true;
    stall->stop();
    deadline->stop();
    watch->handlers.onBreach(*reply, reason);
  };
  // A copy, so that the watch does not depend on the caller keeping its policy alive.
  const NetworkPolicy policy = *this;
  const auto take = [policy, watch, reply, breach] {
    // An aborted reply has nothing more to read.
    if (watch->over || !reply->isOpen()) return;
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty()) return;
    watch->received += bytes.size();
    if (!watch->stream && policy.TooLarge(watch->received)) {
      breach(policy.TooLargeReason());
      return;
    }
    watch->handlers.onData(*reply, bytes);
  };

  stall->setSingleShot(true);
  const std::string stallReason = "時間切れ (" + Seconds(stallLimit) + " 秒間なにも届きません)";
  QObject::connect(stall, &QTimer::timeout, reply, [breach, stallReason] { breach(stallReason); });
  stall->start(stallLimit);
  deadline->setSingleShot(true);
  const std::string lateReason = "時間切れ (" + Seconds(timeLimit) + " 秒のうちに終わりません)";
  QObject::connect(deadline, &QTimer::timeout, reply, [breach, lateReason] { breach(lateReason); });
  deadline->start(timeLimit);

  const auto alive = [stall] { stall->start(); };
  QObject::connect(
      reply, &QNetworkReply::metaDataChanged, reply,
      [policy, watch, reply, deadline, breach, alive] {
        alive();
        if (watch->handlers.streams && IsStream(*reply)) {
          watch->stream = true;
          deadline->stop();
        }
        if (policy.TooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong())) {
          breach(policy.TooLargeReason());
        }
      });
  QObject::connect(reply, &QNetworkReply::redirected, reply, [watch, alive] {
    watch->sends = 0;
    alive();
  });
  // The network layer answers an authentication challenge by sending the request again, and
  // again for each nonce the server flags as stale; it asks nobody first. Only the count of
  // what went out tells a server that renews its nonce for ever.
  const std::string staleReason =
      "認証できません (サーバーが要求のたびに nonce を古いとして認証を求め直します)";
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [policy, watch, breach, staleReason] {
    if (++watch->sends > policy.maxSendsPerRequest) breach(staleReason);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [take, alive] {
    alive();
    take();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [watch, stall, deadline, take] {
    take();
    watch->over = true;
    stall->stop();
    deadline->stop();
  });
  return reply;
}

std::string NetworkPolicy::TooLargeReason() const {
  return ::TooLargeReason(maxBodyBytes);
}

bool IsStream(const QNetworkReply& reply) {
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
         !MultipartStream::BoundaryOf(reply.rawHeader("Content-Type")).isEmpty();
}

QNetworkAccessManager* NewNetworkAccessManager(QObject* parent) {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  return new QNetworkAccessManager(parent);
}

QString WithoutPassword(QString text, const QUrl& url) {
  for (const QString& password :
       {url.password(QUrl::FullyDecoded), url.password(QUrl::FullyEncoded)}) {
    if (!password.isEmpty()) text.replace(password, "***");
  }
  return text;
}
