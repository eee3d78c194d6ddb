#include "tools/democam/DemoServer.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "tools/democam/DemoPicture.h"

namespace {

// A request head larger than this is refused; a real client never sends one.
constexpr qsizetype kMaxHeadBytes = 16 * 1024;
// A connection that has not sent its request by then is dropped.
constexpr int kIdleTimeoutMs = 10'000;

const QString kHttpDateFormat = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'");

QByteArray HttpDate(const QDateTime& time) {
  return QLocale::c().toString(time.toUTC(), kHttpDateFormat).toLatin1();
}

QDateTime ParseHttpDate(const QByteArray& text) {
  QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()), kHttpDateFormat);
  time.setTimeSpec(Qt::UTC);
  return time;
}

// Whether an If-None-Match list names etag (weak comparison, "*" matches anything).
bool EtagListMatches(const QByteArray& list, const QByteArray& etag) {
  for (QByteArray candidate : list.split(',')) {
    candidate = candidate.trimmed();
    if (candidate.startsWith("W/")) candidate = candidate.mid(2);
    if (candidate == "*" || candidate == etag) return true;
  }
  return false;
}

QByteArray Response(const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
  return "HTTP/1.1 " + status + "\r\nDate: " + HttpDate(QDateTime::currentDateTimeUtc()) +
         "\r\nServer: nanomiru-democam\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

QByteArray HtmlResponse(const QByteArray& status, const QByteArray& extraHeaders,
                        const QByteArray& message, bool withBody) {
  const QByteArray body = "<!DOCTYPE html>\n<html><head><title>" + status +
                          "</title></head>\n<body><h1>" + status + "</h1><p>" + message +
                          "</p></body></html>\n";
  return Response(status,
                  "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n" + extraHeaders,
                  withBody ? body : QByteArray());
}

}  // namespace

TDemoCamServer::TDemoCamServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &TDemoCamServer::Accept);
}

bool TDemoCamServer::Listen(quint16 port) {
  return server_.listen(QHostAddress::LocalHost, port);
}

QString TDemoCamServer::PictureUrl() const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(QLatin1String(kPicturePath));
}

void TDemoCamServer::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) Serve(socket);
}

void TDemoCamServer::Serve(QTcpSocket* socket) {
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(kIdleTimeoutMs, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  auto received = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
    if (!received) return;
    received->append(socket->readAll());
    const qsizetype end = received->indexOf("\r\n\r\n");
    QByteArray reply;
    if (end >= 0) {
      reply = Respond(received->left(end));
    } else if (received->size() > kMaxHeadBytes) {
      reply = HtmlResponse("431 Request Header Fields Too Large", {}, "Request too large.", true);
    } else {
      return;
    }
    // One answer per connection: ignore whatever else arrives.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->write(reply);
    socket->disconnectFromHost();
  });
}

QByteArray TDemoCamServer::Respond(const QByteArray& head) {
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
    return HtmlResponse("400 Bad Request", {}, "Malformed request.", true);
  }
  const QByteArray& method = requestLine[0];
  const bool withBody = method != "HEAD";
  if (method != "GET" && method != "HEAD") {
    return HtmlResponse("405 Method Not Allowed", "Allow: GET, HEAD\r\n", "Only GET and HEAD.",
                        true);
  }

  QByteArray ifNoneMatch;
  QByteArray ifModifiedSince;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "if-none-match") ifNoneMatch = value;
    if (name == "if-modified-since") ifModifiedSince = value;
  }

  // Query strings are commonly added to defeat caches; they name the same picture.
  const QByteArray path = requestLine[1].split('?').first();
  if (path != kPicturePath) {
    return HtmlResponse("404 Not Found", {},
                        "Nothing here. The camera is at <a href=\"" + QByteArray(kPicturePath) +
                            "\">" + QByteArray(kPicturePath) + "</a>.",
                        withBody);
  }
  return RespondWithPicture(withBody, ifNoneMatch, ifModifiedSince);
}

QByteArray TDemoCamServer::RespondWithPicture(bool withBody, const QByteArray& ifNoneMatch,
                                              const QByteArray& ifModifiedSince) {
  ++requests_;
  const Frame& frame = CurrentFrame();
  if (frame.jpeg.isEmpty()) {
    return HtmlResponse("500 Internal Server Error", {}, "The picture could not be encoded.",
                        withBody);
  }
  const QByteArray validators = "ETag: " + frame.etag +
                                "\r\nLast-Modified: " + HttpDate(frame.drawn) +
                                "\r\nCache-Control: no-cache\r\n";

  // If-Modified-Since counts only when no If-None-Match was sent.
  const bool unchanged = !ifNoneMatch.isEmpty() ? EtagListMatches(ifNoneMatch, frame.etag)
                         : !ifModifiedSince.isEmpty()
                             ? ParseHttpDate(ifModifiedSince).isValid() &&
                                   frame.drawn <= ParseHttpDate(ifModifiedSince)
                             : false;
  if (unchanged) return Response("304 Not Modified", validators, {});

  return Response("200 OK",
                  "Content-Type: image/jpeg\r\nContent-Length: " +
                      QByteArray::number(frame.jpeg.size()) + "\r\n" + validators,
                  withBody ? frame.jpeg : QByteArray());
}

const TDemoCamServer::Frame& TDemoCamServer::CurrentFrame() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const qint64 second = now.toSecsSinceEpoch();
  if (second != frame_.second) {
    frame_.second = second;
    frame_.drawn = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
    frame_.jpeg = DrawDemoPicture(frame_.drawn, requests_);
    frame_.etag = '"' +
                  QCryptographicHash::hash(frame_.jpeg, QCryptographicHash::Sha1).toHex().left(20) +
                  '"';
  }
  return frame_;
}
