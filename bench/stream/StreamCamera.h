#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <vector>

class QTcpSocket;

// A loopback MJPEG camera for whole-program runs: every client gets the same live
// multipart/x-mixed-replace stream of the given JPEG frames, looped, at a steady rate. Like a
// camera, it never queues a frame behind one a client has not taken yet: that frame is dropped
// for that client.
class StreamCamera : public QObject {
  Q_OBJECT
 public:
  StreamCamera(std::vector<QByteArray> frames, int fps);
  ~StreamCamera() override;

  QString Url() const;
  // Frames handed to at least one client since the start.
  qint64 FramesSent() const { return sent_; }

 private:
  void Accept();
  void Tick();

  std::vector<QByteArray> frames_;
  double intervalMs_;
  QTcpServer server_;
  QList<QTcpSocket*> clients_;  // those whose request has been answered with the stream head
  QTimer ticker_;
  QElapsedTimer clock_;
  double nextDueMs_ = 0;
  qint64 tick_ = 0;
  qint64 sent_ = 0;
};
