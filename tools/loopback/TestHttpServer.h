#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

class QSslConfiguration;

class QTcpServer;
class QTcpSocket;
class QTimer;

// A small HTTP/1.1 server on 127.0.0.1: answers registered paths on the caller's own event loop
// (no threads), with options to answer late, slowly, partly or never. Tests program it; the demo
// camera serves through it, so it also refuses malformed and, within set limits, oversized or
// idle clients.
class TestHttpServer : public QObject {
  Q_OBJECT
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  // One request as received.
  struct Request {
    QByteArray method;
    QString path;  // percent-encoded, without the query
    QByteArray query;
    Headers headers;
    QByteArray body;

    // The value of header name (compared without regard to case), or empty.
    QByteArray Header(const QByteArray& name) const;
  };

  // One answer, and how it is delivered.
  struct Response {
    int status = 200;
    // Content-Length is added unless given here, or Transfer-Encoding is.
    Headers headers;
    QByteArray body;
    int delayMs = 0;                 // wait this long before answering
    bool neverAnswer = false;        // take the request and keep silent, connection open
    bool stallAfterHeaders = false;  // send status line and headers, then nothing
    int trickleBytes = 0;            // when > 0, send the body in pieces this large...
    int trickleIntervalMs = 20;      // ...this far apart,
    qsizetype trickleFrom = 0;       // ...after the first this many bytes, sent at once
    int chunkBytes = 0;              // when > 0, send the body chunked in pieces this large
    bool endlessBody = false;        // after the headers (or raw), send filler until the
                                     // client leaves...
    QByteArray filler;               // ...this piece again and again ('x's when empty)
    QByteArray raw;                  // when not empty, sent verbatim instead of the rest
    bool closeAfter = false;         // close the connection once the answer is out
  };

  using Handler = std::function<Response(const Request&)>;

  // What a client may send. A request beyond them is refused (431 for the head, 413 for the
  // body) and its connection closed; 0 lifts a limit.
  struct Limits {
    qsizetype maxHeadBytes = 0;
    qsizetype maxBodyBytes = 0;
    int idleMs = 0;  // a connection with no whole request this long after opening or after its
                     // last answer is dropped
  };

  // A handler giving ok only to requests that prove user and password by Basic authentication,
  // and a 401 challenge to every other.
  static Handler RequireBasic(const QByteArray& user, const QByteArray& password, Response ok);
  // The same with Digest authentication (MD5, qop "auth").
  static Handler RequireDigest(const QByteArray& user, const QByteArray& password, Response ok);
  // A handler that never lets anyone in by Digest: a request without credentials gets a
  // challenge, and every request with them a fresh nonce, flagged stale.
  static Handler DigestAlwaysStale();
  // body compressed in the gzip format, for an answer with "Content-Encoding: gzip".
  static QByteArray Gzip(const QByteArray& body);
  // An answer of status carrying body as contentType.
  static Response Content(const QByteArray& body, const QByteArray& contentType = "image/jpeg",
                          int status = 200);
  // A handler answering with a JPEG body and its entity tag, and with 304 to a request that
  // carries the tag; an empty tag is neither sent nor ever matched.
  static Handler WithEntityTag(const QByteArray& body, const QByteArray& etag);

  // Listens on port of 127.0.0.1, 0 for a free one; with tls, speaks HTTPS with it. Throws
  // std::runtime_error when it cannot.
  explicit TestHttpServer(QObject* parent = nullptr, quint16 port = 0,
                          const QSslConfiguration* tls = nullptr);
  ~TestHttpServer() override;

  // Answers requests for path (without query) with response, or with handler's answer. A HEAD
  // request gets the same answer without its body.
  void Route(const QString& path, Response response);
  void Route(const QString& path, Handler handler);
  // Answers requests for paths without a route with handler's answer instead of a plain 404.
  void RouteOthers(Handler handler);
  // Applies limits to requests read from now on and to connections opened from now on.
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // "http://127.0.0.1:PORT" (https with TLS) followed by path (which starts with "/").
  QString Url(const QString& path) const;
  quint16 Port() const { return port_; }

  // How many requests arrived for path, and the latest of them (empty when none).
  int Requests(const QString& path) const { return counts_.value(path); }
  Request LastRequest(const QString& path) const { return lastRequests_.value(path); }
  // How many bytes went out in answers to requests for path, headers included.
  qint64 BytesSent(const QString& path) const { return bytesSent_.value(path); }
  // Endless bodies still being sent (their clients have not hung up).
  int EndlessBodiesOpen() const { return endlessOpen_; }
  // Connections now open.
  int OpenConnections() const { return static_cast<int>(connections_.size()); }

  // Stops listening and drops every connection; later connections to the port are refused.
  void Close();

 private:
  struct Connection {
    QByteArray buffer;
    bool busy = false;     // an answer is still being sent; later requests wait
    bool closing = false;  // the answer ends the connection; later bytes are ignored
    QTimer* idle = nullptr;
  };

  void Accept();
  void ReadRequests(QTcpSocket* socket);
  void Answer(QTcpSocket* socket, const Request& request);
  void Refuse(QTcpSocket* socket, int status);
  void Send(QTcpSocket* socket, const QString& path, Response response, bool close, bool headOnly);
  void Trickle(QTcpSocket* socket, const QString& path, const Response& response, qsizetype offset,
               bool close);
  void Flood(QTcpSocket* socket, const QString& path, const QByteArray& filler);
  void Write(QTcpSocket* socket, const QString& path, const QByteArray& bytes);
  void Done(QTcpSocket* socket, bool close);
  void Drop(QTcpSocket* socket);

  QTcpServer* server_;
  quint16 port_ = 0;
  QString scheme_ = "http";
  QHash<QString, Handler> routes_;
  Handler others_;
  Limits limits_;
  QHash<QString, int> counts_;
  QHash<QString, Request> lastRequests_;
  QHash<QString, qint64> bytesSent_;
  int endlessOpen_ = 0;
  QHash<QTcpSocket*, Connection> connections_;
};
