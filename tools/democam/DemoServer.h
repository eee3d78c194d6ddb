#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 that plays a live camera: GET or HEAD on kPicturePath
// gives a JPEG redrawn once a second, with validators so a repeated request within the same
// second can be answered 304. One request per connection.
class TDemoCamServer : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPicturePath = "/live/moka-Cam.jpg";

  explicit TDemoCamServer(QObject* parent = nullptr);

  // Starts listening on 127.0.0.1:port (0 picks a free port); false with ErrorString() if not.
  bool Listen(quint16 port);

  // The port listened on (0 before a successful Listen).
  quint16 Port() const { return server_.serverPort(); }

  // Why the last Listen failed.
  QString ErrorString() const { return server_.errorString(); }

  // The picture's full URL on the listening port.
  QString PictureUrl() const;

 private:
  struct Frame {
    qint64 second = -1;  // seconds since the epoch when it was drawn
    QDateTime drawn;
    QByteArray jpeg;
    QByteArray etag;  // quoted
  };

  void Accept();
  void Serve(QTcpSocket* socket);
  QByteArray Respond(const QByteArray& head);
  QByteArray RespondWithPicture(bool withBody, const QByteArray& ifNoneMatch,
                                const QByteArray& ifModifiedSince);
  const Frame& CurrentFrame();

  QTcpServer server_;
  Frame frame_;
  quint64 requests_ = 0;
};
