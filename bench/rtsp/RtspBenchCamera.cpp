/*
 * Runs the camera script as a child process and follows its line-based output: a "ready" line
 * gives the port, and later "sent" lines give picture counts per mount.
 */
#include "bench/rtsp/RtspBenchCamera.h"

#include <stdexcept>

RtspBenchCamera::RtspBenchCamera(const QString& clips) {
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->start("/usr/bin/python3", {NANOMIRU_RTSP_CAMERA, "--clips", clips, "--bench"});
  // The 1080p clips take a while to encode the first time.
  while (port_ == 0 && process_->waitForReadyRead(600'000)) {
    while (port_ == 0 && process_->canReadLine()) {
      const QList<QByteArray> words = process_->readLine().trimmed().split(' ');
      if (words.value(0) == "ready") port_ = quint16(words.value(1).toUInt());
    }
  }
  // Still 0 when the script ended, or was silent for ten minutes, without naming a port.
  if (port_ == 0) throw std::runtime_error("the RTSP camera did not start");
}

RtspBenchCamera::~RtspBenchCamera() {
  process_->terminate();
  if (!process_->waitForFinished(5000)) process_->kill();
  process_->waitForFinished(5000);
}

QString RtspBenchCamera::Url(const QString& mount) const {
  return "rtsp://127.0.0.1:" + QString::number(port_) + mount;
}

qint64 RtspBenchCamera::Sent(const QString& mount) {
  // A zero timeout takes in what has arrived without blocking the caller.
  process_->waitForReadyRead(0);
  while (process_->canReadLine()) {
    const QList<QByteArray> words = process_->readLine().trimmed().split(' ');
    // Later reports overwrite earlier ones, so the newest count wins.
    if (words.value(0) == "sent" && words.size() == 3) sent_[words[1]] = words[2].toLongLong();
  }
  // A mount not yet reported gives 0.
  return sent_.value(mount);
}
