#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

// A small RTSP server on 127.0.0.1 for tests that play a hostile or odd camera: every request
// is answered as the test's handler says, on the caller's own event loop (no threads), and
// everything it received is kept for the test to look at.
class TestRtspServer : public QObject {
  Q_OBJECT
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  struct Request {
    QByteArray method;
    QByteArray uri;
    Headers headers;
    // The value of header name (compared without regard to case), or empty.
    QByteArray Header(const QByteArray& name) const;
  };

  // What follows a reply's status line.
  enum class Then {
    kReply,           // the headers and the body, whole
    kSilence,         // nothing at all: not even the status line
    kFlood,           // the headers, then filler for as long as the client reads
    kEndlessHeaders,  // header lines, for as long as the client reads
    kTrickle,         // one byte of a header line every 100 ms, for ever
  };

  struct Reply {
    int status = 200;
    Headers headers;  // CSeq is added
    QByteArray body;
    QByteArray contentLength;   // sent instead of the body's length when not empty
    QList<QByteArray> packets;  // sent interleaved on channel 0 after the reply
    Then then = Then::kReply;
  };
  using Handler = std::function<Reply(const Request&)>;

  // A reply that plays an H.264 track described by sdp, sending packets after PLAY.
  static Handler Camera(const QByteArray& sdp, const QList<QByteArray>& packets = {});

  // Listens on a free port of 127.0.0.1; throws std::runtime_error when it cannot.
  explicit TestRtspServer(Handler handler, QObject* parent = nullptr);
  ~TestRtspServer() override;

  // "rtsp://[userInfo@]host:PORT" + path.
  QString Url(const QString& path, const QString& userInfo = {},
              const QString& host = "127.0.0.1") const;
  quint16 Port() const { return port_; }
  // Every request received, in order.
  const QList<Request>& Received() const { return received_; }
  // Every byte received, on every connection.
  const QByteArray& Bytes() const { return bytes_; }
  // Connections accepted so far.
  int Connections() const { return connections_; }

 private:
  void Accept();
  void Read(QTcpSocket* socket);
  void Answer(QTcpSocket* socket, const Request& request, const QByteArray& sequence);
  // Keeps socket's send buffer filled with more of what never ends.
  void Pour(QTcpSocket* socket, bool headerLines);

  Handler handler_;
  QTcpServer* server_;
  quint16 port_ = 0;
  QHash<QTcpSocket*, QByteArray> pending_;  // what has come of each connection's next request
  QList<Request> received_;
  QByteArray bytes_;
  int connections_ = 0;
};
