#include "tests/support/TestHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <optional>
#include <stdexcept>

namespace {

QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

bool HasHeader(const TestHttpServer::Headers& headers, const QByteArray& name) {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool MayHaveBody(int status) {
  return status >= 200 && status != 204 && status != 304;
}

// Takes one whole request off the front of buffer, or nothing while it is incomplete.
std::optional<TestHttpServer::Request> TakeRequest(QByteArray& buffer) {
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) return std::nullopt;
  const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
  TestHttpServer::Request request;
  const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
  request.method = requestLine.value(0);
  const QByteArray target = requestLine.value(1);
  const qsizetype question = target.indexOf('?');
  request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
  if (question >= 0) request.query = target.mid(question + 1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0) {
      request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
  }
  const qsizetype bodyLength = request.Header("Content-Length").toLongLong();
  if (buffer.size() < headEnd + 4 + bodyLength) return std::nullopt;
  request.body = buffer.mid(headEnd + 4, bodyLength);
  buffer.remove(0, headEnd + 4 + bodyLength);
  return request;
}

}  // namespace

QByteArray TestHttpServer::Request::Header(const QByteArray& name) const {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return header.second;
  }
  return {};
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
  if (!server_->listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("test HTTP server cannot listen: " +
                             server_->errorString().toStdString());
  }
  port_ = server_->serverPort();
  // The fetcher follows the system proxy, which must not see loopback tests.
  const QByteArray noProxy = qgetenv("no_proxy");
  if (!noProxy.split(',').contains("127.0.0.1")) {
    qputenv("no_proxy", noProxy.isEmpty() ? "127.0.0.1" : noProxy + ",127.0.0.1");
  }
  connect(server_, &QTcpServer::newConnection, this, &TestHttpServer::Accept);
}

TestHttpServer::~TestHttpServer() {
  Close();
}

void TestHttpServer::Route(const QString& path, Response response) {
  routes_.insert(path, [response](const Request&) { return response; });
}

void TestHttpServer::Route(const QString& path, Handler handler) {
  routes_.insert(path, std::move(handler));
}

QString TestHttpServer::Url(const QString& path) const {
  return QString("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void TestHttpServer::Close() {
  server_->close();
  const QList<QTcpSocket*> sockets = connections_.keys();
  connections_.clear();
  for (QTcpSocket* socket : sockets) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

void TestHttpServer::Accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    connections_.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadRequests(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      connections_.remove(socket);
      socket->deleteLater();
    });
  }
}

void TestHttpServer::ReadRequests(QTcpSocket* socket) {
  if (!connections_.contains(socket)) return;
  connections_[socket].buffer += socket->readAll();
  while (connections_.contains(socket) && !connections_[socket].busy) {
    const std::optional<Request> request = TakeRequest(connections_[socket].buffer);
    if (!request) return;
    counts_[request->path] += 1;
    lastRequests_[request->path] = *request;
    connections_[socket].busy = true;
    Answer(socket, *request);
  }
}

void TestHttpServer::Answer(QTcpSocket* socket, const Request& request) {
  const auto route = routes_.constFind(request.path);
  Response response;
  if (route == routes_.constEnd()) {
    response.status = 404;
    response.body = "no such path";
  } else {
    response = (*route)(request);
  }
  if (response.neverAnswer) return;
  const bool close = response.closeAfter ||
                     request.Header("Connection").compare("close", Qt::CaseInsensitive) == 0;
  if (response.delayMs <= 0) {
    Send(socket, response, close);
    return;
  }
  QTimer::singleShot(response.delayMs, socket,
                     [this, socket, response, close] { Send(socket, response, close); });
}

void TestHttpServer::Send(QTcpSocket* socket, const Response& response, bool close) {
  if (!connections_.contains(socket)) return;
  if (!response.raw.isEmpty()) {
    socket->write(response.raw);
    Done(socket, close);
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                    ReasonPhrase(response.status) + "\r\n";
  for (const auto& header : response.headers) head += header.first + ": " + header.second + "\r\n";
  const bool body = MayHaveBody(response.status);
  if (body && !HasHeader(response.headers, "Content-Length") &&
      !HasHeader(response.headers, "Transfer-Encoding")) {
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  }
  if (close && !HasHeader(response.headers, "Connection")) head += "Connection: close\r\n";
  head += "\r\n";
  socket->write(head);
  if (response.stallAfterHeaders) return;
  if (!body) {
    Done(socket, close);
  } else if (response.trickleBytes > 0) {
    Trickle(socket, response, 0, close);
  } else {
    socket->write(response.body);
    Done(socket, close);
  }
}

void TestHttpServer::Trickle(QTcpSocket* socket, const Response& response, qsizetype offset,
                             bool close) {
  socket->write(response.body.mid(offset, response.trickleBytes));
  const qsizetype next = offset + response.trickleBytes;
  if (next >= response.body.size()) {
    Done(socket, close);
    return;
  }
  QTimer::singleShot(response.trickleIntervalMs, socket, [this, socket, response, next, close] {
    Trickle(socket, response, next, close);
  });
}

void TestHttpServer::Done(QTcpSocket* socket, bool close) {
  if (close) {
    socket->disconnectFromHost();
    return;
  }
  if (!connections_.contains(socket)) return;
  connections_[socket].busy = false;
  // A request that arrived while this answer was going out is answered now.
  QTimer::singleShot(0, socket, [this, socket] { ReadRequests(socket); });
}
