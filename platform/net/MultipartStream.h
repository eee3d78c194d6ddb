#pragma once

#include <QByteArray>
#include <vector>

// The parts of a multipart/x-mixed-replace body (a camera's MJPEG stream), found as its bytes
// arrive. Only the newest complete part is kept: a reader that falls behind skips parts, and
// nothing builds up. Lenient where cameras differ: the boundary parameter with or without its
// leading "--", parts with or without Content-Length, any headers, garbage between parts.
class MultipartStream {
 public:
  // The boundary of a multipart/x-mixed-replace Content-Type, without leading "--"; empty when
  // contentType is another type or names no boundary.
  static QByteArray BoundaryOf(const QByteArray& contentType);

  // The boundary of a body that starts as a multipart stream whatever its Content-Type says:
  // its first line a delimiter ("--" and the boundary), then part headers up to an empty line.
  // Empty while start is not that, or not yet all of it.
  static QByteArray BoundaryOfBody(const QByteArray& start);

  // A stream split at boundary (as BoundaryOf gives it), whose parts may be at most
  // maxPartBytes long. Throws Error when the boundary is longer than limits::kBoundaryChars.
  MultipartStream(const QByteArray& boundary, qint64 maxPartBytes);

  // Takes the next bytes of the body; returns how many parts they completed. Throws Error when
  // a part grows beyond the limit. The work is linear in the bytes fed, however they are cut:
  // no byte is searched again beyond the delimiter's length of overlap.
  int Feed(const QByteArray& bytes);

  // The newest complete part's content (headers left out), or empty before the first one.
  const QByteArray& LatestPart() const { return latest_; }

  // Whether the closing boundary has arrived.
  bool Ended() const { return ended_; }

 private:
  // Boundary: looking for a delimiter; Delimiter: one starts the buffer, its line not yet whole.
  enum class State { Boundary, Delimiter, Headers, Body };

  // Takes bytes while looking for a delimiter: only what could begin one is kept.
  void SkipGarbage(const QByteArray& bytes);
  // One step of the parser over the buffered bytes; false when it needs more.
  bool Step();
  bool FindBoundary();
  bool ReadDelimiterLine();
  bool ReadHeaders();
  bool ReadBody();
  void Drop(qsizetype bytes);
  // Where the delimiter first occurs in haystack at or after from, or -1. Each byte is looked at
  // a bounded number of times, however repetitive the delimiter and the bytes (a search that
  // tries each position afresh is not, over a long boundary and a body like it).
  qsizetype Find(const QByteArray& haystack, qsizetype from) const;

  QByteArray delimiter_;  // "--" + boundary
  std::vector<qsizetype> fallback_;
  qint64 maxPartBytes_;
  QByteArray buffer_;
  State state_ = State::Boundary;
  qsizetype scanned_ = 0;  // where the current search goes on; what lies before it was searched
  qint64 length_ = -1;     // the current part's Content-Length, -1 when it gave none
  QByteArray latest_;
  int completed_ = 0;
  bool ended_ = false;
};
