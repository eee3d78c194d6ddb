/*
 * Accepts RTSP connections on loopback, cuts the incoming bytes into requests and writes back
 * whatever the handler's reply describes, down to answers that never end. Bytes flow from Accept's
 * readyRead connection into Read, which gathers them per socket and passes each complete request
 * to Answer. Answer sends an ordinary reply in one go, while endless ones live on through a timer
 * or through Pour, which bytesWritten calls again. Those timers and connections hang on the
 * socket, so they end with it.
 */
#include "tools/loopback/TestRtspServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace {

// How much of an endless answer waits in a socket's buffer at once.
constexpr qint64 kPoured = 256 * 1024;

}  // namespace

// The first match wins when a name is repeated, and an empty value looks the same as a missing
// header.
QByteArray TestRtspServer::Request::Header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// The handler keeps its own copies of sdp and packets, so it may outlive the caller's. Methods not
// named here, TEARDOWN among them, get a bare 200.
TestRtspServer::Handler TestRtspServer::Camera(const QByteArray& sdp,
                                               const QList<QByteArray>& packets) {
  return [sdp, packets](const Request& request) {
    Reply reply;
    if (request.method == "OPTIONS") {
      reply.headers << qMakePair(QByteArray("Public"),
                                 QByteArray("OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN"));
    } else if (request.method == "DESCRIBE") {
      reply.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/sdp"));
      reply.body = sdp;
    } else if (request.method == "SETUP") {
      reply.headers << qMakePair(QByteArray("Session"), QByteArray("1234;timeout=60"))
                    << qMakePair(QByteArray("Transport"),
                                 QByteArray("RTP/AVP/TCP;unicast;interleaved=0-1"));
    } else if (request.method == "PLAY") {
      reply.headers << qMakePair(QByteArray("Session"), QByteArray("1234"));
      reply.packets = packets;
    }
    return reply;
  };
}

TestRtspServer::TestRtspServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QTcpServer(this)) {
  if (!server_->listen(QHostAddress::LocalHost, 0))
    throw std::runtime_error("cannot listen: " + server_->errorString().toStdString());
  port_ = server_->serverPort();
  connect(server_, &QTcpServer::newConnection, this, &TestRtspServer::Accept);
}

TestRtspServer::~TestRtspServer() = default;

QString TestRtspServer::Url(const QString& path, const QString& userInfo,
                            const QString& host) const {
  return "rtsp://" + (userInfo.isEmpty() ? QString() : userInfo + "@") + host + ":" +
         QString::number(port_) + path;
}

void TestRtspServer::Accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    ++connections_;
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      // Drops a half-received request along with its connection. The socket is emitting this
      // signal, so its deletion has to wait for the event loop.
      pending_.remove(socket);
      socket->deleteLater();
    });
  }
}

void TestRtspServer::Read(QTcpSocket* socket) {
  const QByteArray arrived = socket->readAll();
  bytes_ += arrived;
  QByteArray& pending = pending_[socket];
  pending += arrived;
  // One read may bring several requests or only part of one: whole ones are answered in order, and
  // the rest waits in pending.
  for (;;) {
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) break;
    const QList<QByteArray> lines = pending.left(end).split('\n');
    pending.remove(0, end + 4);
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.uri = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      // Only the first colon splits, so a value such as a URI keeps its own. Lines with no colon,
      // or nothing before it, are skipped.
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers << qMakePair(lines[i].left(colon).trimmed(),
                                     lines[i].mid(colon + 1).trimmed());
    }
    // Recorded before the handler runs, so requests met with silence are kept too.
    received_ << request;
    Answer(socket, request, request.Header("CSeq"));
  }
}

void TestRtspServer::Answer(QTcpSocket* socket, const Request& request,
                            const QByteArray& sequence) {
  const Reply reply = handler_(request);
  if (reply.then == Then::kSilence) return;
  QByteArray head =
      "RTSP/1.0 " + QByteArray::number(reply.status) + " Answer\r\nCSeq: " + sequence + "\r\n";
  if (reply.then == Then::kTrickle) {
    // No blank line follows, so the client never sees the headers end.
    socket->write(head);
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->write("X"); });
    timer->start(100);
    return;
  }
  if (reply.then == Then::kEndlessHeaders) {
    socket->write(head);
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { Pour(socket, true); });
    Pour(socket, true);
    return;
  }
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " +
          (reply.contentLength.isEmpty() ? QByteArray::number(reply.body.size())
                                         : reply.contentLength) +
          "\r\n\r\n";
  socket->write(head + reply.body);
  if (reply.then == Then::kFlood) {
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { Pour(socket, false); });
    Pour(socket, false);
    return;
  }
  for (const QByteArray& packet : reply.packets) {
    // The length goes high byte first: 300 bytes give 1 and 44. Two bytes hold at most 65535, the
    // largest packet that can be framed.
    const char frame[4] = {'$', 0, char(packet.size() >> 8), char(packet.size() & 0xff)};
    socket->write(QByteArray(frame, 4) + packet);
  }
}

void TestRtspServer::Pour(QTcpSocket* socket, bool headerLines) {
  static const QByteArray line = "X-Filler: " + QByteArray(60, 'x') + "\r\n";
  static const QByteArray filler(64 * 1024, 'x');
  // From an empty buffer, four 65536-byte fillers reach kPoured exactly and stop the loop. The
  // state check matters because a closed socket's buffer would not grow, and the loop would not
  // end.
  while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kPoured)
    socket->write(headerLines ? line.repeated(1000) : filler);
}
