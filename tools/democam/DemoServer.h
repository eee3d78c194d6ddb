#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "tools/loopback/TestHttpServer.h"

// A live camera on 127.0.0.1: GET or HEAD on kPicturePath gives a JPEG redrawn once a second,
// with validators so a repeated request within the same second can be answered 304. One request
// per connection.
class TDemoCamServer : public QObject {
 public:
  static constexpr const char* kPicturePath = "/live/moka-Cam.jpg";

  // Listens on 127.0.0.1:port (0 picks a free port). Throws std::runtime_error when it cannot.
  explicit TDemoCamServer(quint16 port, QObject* parent = nullptr);

  // The picture's full URL on the listening port.
  QString PictureUrl() const;

 private:
  struct Frame {
    qint64 second = -1;  // seconds since the epoch when it was drawn
    QDateTime drawn;
    QByteArray jpeg;
    QByteArray etag;  // quoted
  };

  TestHttpServer::Response Picture(const TestHttpServer::Request& request);
  const Frame& CurrentFrame();

  TestHttpServer server_;
  Frame frame_;
  quint64 requests_ = 0;
};
