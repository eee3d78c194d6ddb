/*
 * Plays a network camera: a local HTTP server with a handful of JPEGs encoded once, in the
 * constructor, so that requests cost no drawing. Changing answers each request with a full picture
 * that differs from the one the client names in its tag, while Still repeats one picture and
 * answers 304 to a client that has it.
 */
#include "bench/peer/PeerCamera.h"

#include <QPainter>

#include "bench/BenchPictures.h"
#include "tests/support/JpegMaker.h"

namespace {

constexpr int kFrames = 6;

QByteArray Frame(double noise, unsigned seed) {
  QImage picture = PhotoLike(PeerCamera::kWidth, PeerCamera::kHeight, noise, seed);
  QPainter painter(&picture);
  const QRect middle(PeerCamera::kWidth / 3, PeerCamera::kHeight / 3, PeerCamera::kWidth / 3,
                     PeerCamera::kHeight / 3);
  // Fills the middle third in each direction with magenta, a flat area that stays the same in all
  // the frames.
  painter.fillRect(middle, QColor(255, 0, 255));
  painter.end();
  return MakeJpeg(picture, 85);
}

TestHttpServer::Response Picture(const QByteArray& bytes, const QByteArray& etag) {
  TestHttpServer::Response response;
  response.headers = {
      {"Content-Type", "image/jpeg"}, {"ETag", etag}, {"Cache-Control", "no-cache"}};
  response.body = bytes;
  return response;
}

}  // namespace

PeerCamera::PeerCamera(double noise) {
  for (int i = 0; i < kFrames; ++i) frames_.push_back(Frame(noise, 100 + i));
}

void PeerCamera::Changing(const QString& path, std::function<void(int)> onRequest) {
  server_.Route(path, [this, path, onRequest](const TestHttpServer::Request& request) {
    const int count = server_.Requests(path);
    if (onRequest) onRequest(count);
    int frame = count % kFrames;
    // The tag names the picture too, so that a client that says which one it has gets another,
    // however many other clients of the path asked meanwhile.
    const QList<QByteArray> had = request.Header("If-None-Match").split('.');
    // Tags read "count.frame". On count 8 the frame is 8 % 6 = 2; a client sending "7.2" already
    // has it and gets frame 3, tagged "8.3". Without the header the split yields a single part,
    // and the frame stays.
    if (had.size() == 2 && had[1].endsWith('"') && had[1].chopped(1).toInt() == frame)
      frame = (frame + 1) % kFrames;
    return Picture(frames_[frame],
                   "\"" + QByteArray::number(count) + "." + QByteArray::number(frame) + "\"");
  });
}

void PeerCamera::Still(const QString& path) {
  server_.Route(path, [this](const TestHttpServer::Request& request) {
    if (request.Header("If-None-Match") == "\"still\"") {
      TestHttpServer::Response response;
      response.status = 304;
      response.headers = {{"ETag", "\"still\""}};
      return response;
    }
    return Picture(frames_.front(), "\"still\"");
  });
}

double PeerCamera::AverageBytes() const {
  double total = 0;
  for (const QByteArray& frame : frames_) total += frame.size();
  // The constructor stores kFrames pictures, so the divisor is not zero.
  return total / frames_.size();
}
