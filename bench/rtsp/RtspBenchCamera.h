#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <memory>

// The test RTSP camera (tests/support/rtsp_camera.py) with its benchmark mounts, on loopback.
class RtspBenchCamera {
 public:
  // Starts it, making its clips in clips the first time. Throws std::runtime_error.
  explicit RtspBenchCamera(const QString& clips);
  ~RtspBenchCamera();
  QString Url(const QString& mount) const;
  // Pictures sent on mount so far, as the camera last reported (once a second).
  qint64 Sent(const QString& mount);

 private:
  std::unique_ptr<QProcess> process_ = std::make_unique<QProcess>();
  quint16 port_ = 0;
  QMap<QString, qint64> sent_;
};
