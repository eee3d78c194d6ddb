#pragma once

#include <QByteArray>

// The parts of a multipart/x-mixed-replace body (a camera's MJPEG stream), found as its bytes
// arrive. Only the newest complete part is kept: a reader that falls behind skips parts, and
// nothing builds up. Lenient where cameras differ: the boundary parameter with or without its
// leading "--", parts with or without Content-Length, any headers, garbage between parts.
class MultipartStream {
 public:
  // The boundary of a multipart/x-mixed-replace Content-Type, without leading "--"; empty when
  // contentType is another type or names no boundary.
  static QByteArray BoundaryOf(const QByteArray& contentType);

  // A stream split at boundary (as BoundaryOf gives it), whose parts may be at most
  // maxPartBytes long.
  MultipartStream(const QByteArray& boundary, qint64 maxPartBytes);

  // Takes the next bytes of the body; returns how many parts they completed. Throws Error when
  // a part grows beyond the limit.
  int Feed(const QByteArray& bytes);

  // The newest complete part's content (headers left out), or empty before the first one.
  const QByteArray& LatestPart() const { return latest_; }

  // Whether the closing boundary has arrived.
  bool Ended() const { return ended_; }

 private:
  enum class State { Boundary, Headers, Body };

  // One step of the parser over the buffered bytes; false when it needs more.
  bool Step();
  bool FindBoundary();
  bool ReadHeaders();
  bool ReadBody();
  void Drop(qsizetype bytes);

  QByteArray delimiter_;  // "--" + boundary
  qint64 maxPartBytes_;
  QByteArray buffer_;
  State state_ = State::Boundary;
  qsizetype scanned_ = 0;  // where the search for the next delimiter goes on
  qint64 length_ = -1;     // the current part's Content-Length, -1 when it gave none
  QByteArray latest_;
  int completed_ = 0;
  bool ended_ = false;
};
