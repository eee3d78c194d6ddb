#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "tools/loopback/TestHttpServer.h"

// A loopback camera for whole-program runs: every path it is asked for answers with the next of
// a few 1920 × 1080 photo-like JPEGs of the given noise (see BenchPictures.h), so every request
// brings a new picture. Each has a
// magenta block in its middle third, for spotting on screen. One path can serve the same
// picture always, with a validator, for an idle client.
class PeerCamera : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  explicit PeerCamera(double noise);

  // The URL of path on this camera.
  QString Url(const QString& path) const { return server_.Url(path); }
  // Makes path a changing picture, never the one the client says it has (by its entity tag),
  // also when several clients share it; onRequest(n) runs as its n-th request arrives.
  void Changing(const QString& path, std::function<void(int)> onRequest = {});
  // Makes path one still picture with an entity tag, answered 304 when the client has it.
  void Still(const QString& path);
  int Requests(const QString& path) const { return server_.Requests(path); }
  // Average size of the pictures served, in bytes.
  double AverageBytes() const;
  // The pictures served, in turn.
  const std::vector<QByteArray>& Frames() const { return frames_; }

 private:
  TestHttpServer server_;
  std::vector<QByteArray> frames_;
};
