#include "bench/stream/StreamCamera.h"

#include <QTcpSocket>
#include <stdexcept>

namespace {

constexpr char kBoundary[] = "frame";

}  // namespace

StreamCamera::StreamCamera(std::vector<QByteArray> frames, int fps)
    : frames_(std::move(frames)), intervalMs_(1000.0 / fps) {
  if (frames_.empty() || !server_.listen(QHostAddress::LocalHost)) {
    throw std::runtime_error("the stream camera cannot start");
  }
  connect(&server_, &QTcpServer::newConnection, this, &StreamCamera::Accept);
  // A fine tick keeps the frames evenly apart whatever the timer's own rounding.
  ticker_.setTimerType(Qt::PreciseTimer);
  ticker_.setInterval(2);
  connect(&ticker_, &QTimer::timeout, this, &StreamCamera::Tick);
  clock_.start();
  ticker_.start();
}

StreamCamera::~StreamCamera() {
  // The sockets end with the server, after the members their handlers use: unhook them first.
  for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) socket->disconnect(this);
}

QString StreamCamera::Url() const {
  return QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(server_.serverPort());
}

void StreamCamera::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      clients_.removeAll(socket);
      socket->deleteLater();
    });
    // The stream starts once the request's head is in; what it asked for does not matter.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      const bool answered = clients_.contains(socket);
      const QByteArray received = socket->readAll();
      if (answered || !received.contains("\r\n\r\n")) return;
      socket->write(QByteArrayLiteral("HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\n"
                                      "Content-Type: multipart/x-mixed-replace;boundary=") +
                    kBoundary + "\r\n\r\n");
      clients_.append(socket);
    });
  }
}

void StreamCamera::Tick() {
  if (clock_.nsecsElapsed() / 1e6 < nextDueMs_) return;
  nextDueMs_ += intervalMs_;
  const QByteArray& frame = frames_[tick_++ % frames_.size()];
  const QByteArray head =
      QByteArrayLiteral("--") + kBoundary +
      "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(frame.size()) +
      "\r\n\r\n";
  bool handed = false;
  // A copy: a client that fails while written to leaves the list.
  const QList<QTcpSocket*> clients = clients_;
  for (QTcpSocket* client : clients) {
    if (client->bytesToWrite() > 0) continue;  // still sending the last one: drop this
    client->write(head + frame + "\r\n");
    handed = true;
  }
  if (handed) ++sent_;
}
