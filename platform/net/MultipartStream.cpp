#include "platform/net/MultipartStream.h"

#include <QList>
#include <cstring>
#include <string>

#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/files/LocalFile.h"

namespace {

// The value of the parameter name in a header value such as `type; name="value"`, or empty.
QByteArray Parameter(const QByteArray& value, const QByteArray& name) {
  const QList<QByteArray> pieces = value.split(';');
  for (qsizetype i = 1; i < pieces.size(); ++i) {
    const QByteArray piece = pieces[i].trimmed();
    const qsizetype equals = piece.indexOf('=');
    if (equals < 0 || piece.left(equals).trimmed().toLower() != name) continue;
    QByteArray found = piece.mid(equals + 1).trimmed();
    if (found.size() >= 2 && found.startsWith('"') && found.endsWith('"'))
      found = found.mid(1, found.size() - 2);
    return found;
  }
  return {};
}

}  // namespace

QByteArray MultipartStream::BoundaryOf(const QByteArray& contentType) {
  const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
  if (type != "multipart/x-mixed-replace") return {};
  QByteArray boundary = Parameter(contentType, "boundary");
  // Some cameras name the boundary with the dashes their delimiter lines start with.
  while (boundary.startsWith("--")) boundary = boundary.mid(2);
  return boundary;
}

QByteArray MultipartStream::BoundaryOfBody(const QByteArray& start) {
  if (!start.startsWith("--")) return {};
  const qsizetype firstEnd = start.indexOf('\n');
  if (firstEnd < 0 || firstEnd > limits::kStreamPartHeaderBytes) return {};
  const QByteArray boundary = start.mid(2, firstEnd - 2).trimmed();
  if (boundary.isEmpty() || boundary.size() > limits::kBoundaryChars || boundary.contains(' '))
    return {};
  int headers = 0;
  for (qsizetype lineStart = firstEnd + 1;;) {
    const qsizetype lineEnd = start.indexOf('\n', lineStart);
    if (lineEnd < 0 || lineEnd > limits::kStreamPartHeaderBytes) return {};
    const QByteArray line = start.mid(lineStart, lineEnd - lineStart).trimmed();
    lineStart = lineEnd + 1;
    if (line.isEmpty()) return headers > 0 ? boundary : QByteArray();
    // A header's name is a token: no spaces, controls or separators before its colon.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return {};
    for (const char c : line.left(colon)) {
      if (c <= ' ' || c >= 127 || QByteArray("()<>@,;\\\"/[]?={}").contains(c)) return {};
    }
    ++headers;
  }
}

MultipartStream::MultipartStream(const QByteArray& boundary, qint64 maxPartBytes)
    : delimiter_("--" + boundary), maxPartBytes_(maxPartBytes) {
  if (boundary.size() > limits::kBoundaryChars) {
    throw Error("ストリームの区切り文字列が長すぎます (" + std::to_string(boundary.size()) +
                " 文字、" + std::to_string(limits::kBoundaryChars) + " 文字まで)");
  }
  // How much of the delimiter still matches after a mismatch, for each length matched so far.
  fallback_.assign(static_cast<std::size_t>(delimiter_.size()), 0);
  for (qsizetype i = 1, matched = 0; i < delimiter_.size(); ++i) {
    while (matched > 0 && delimiter_[i] != delimiter_[matched]) matched = fallback_[matched - 1];
    if (delimiter_[i] == delimiter_[matched]) ++matched;
    fallback_[i] = matched;
  }
}

qsizetype MultipartStream::Find(const QByteArray& haystack, qsizetype from) const {
  const char* const data = haystack.constData();
  const qsizetype size = haystack.size();
  qsizetype matched = 0;
  for (qsizetype i = from; i < size; ++i) {
    if (matched == 0) {
      // Few bytes of a picture can start a delimiter: skipping to the next that can keeps an
      // ordinary part as cheap to search as a plain scan.
      const void* start = std::memchr(data + i, delimiter_[0], static_cast<size_t>(size - i));
      if (!start) return -1;
      i = static_cast<const char*>(start) - data;
    }
    while (matched > 0 && data[i] != delimiter_[matched]) matched = fallback_[matched - 1];
    if (data[i] == delimiter_[matched]) ++matched;
    if (matched == delimiter_.size()) return i - matched + 1;
  }
  return -1;
}

int MultipartStream::Feed(const QByteArray& bytes) {
  if (ended_) return 0;
  completed_ = 0;
  if (state_ == State::Boundary) {
    SkipGarbage(bytes);
  } else {
    buffer_ += bytes;
  }
  while (!ended_ && Step()) {
  }
  return completed_;
}

void MultipartStream::SkipGarbage(const QByteArray& bytes) {
  // The buffer holds less than a delimiter here, so a delimiter that starts in it ends within
  // the first delimiter's length of the new bytes.
  const QByteArray seam = buffer_ + bytes.left(delimiter_.size());
  const qsizetype inSeam = Find(seam, 0);
  if (inSeam >= 0 && inSeam < buffer_.size()) {
    buffer_ = buffer_.mid(inSeam) + bytes;
  } else {
    const qsizetype at = Find(bytes, 0);
    if (at >= 0) {
      buffer_ = bytes.mid(at);  // shares the bytes when they start with it
    } else {
      const QByteArray& tail = bytes.size() >= delimiter_.size() ? bytes : seam;
      buffer_ = tail.right(delimiter_.size() - 1);
    }
  }
  scanned_ = 0;
}

bool MultipartStream::Step() {
  switch (state_) {
    case State::Boundary:
      return FindBoundary();
    case State::Delimiter:
      return ReadDelimiterLine();
    case State::Headers:
      return ReadHeaders();
    case State::Body:
      return ReadBody();
  }
  return false;
}

bool MultipartStream::FindBoundary() {
  const qsizetype at = Find(buffer_, scanned_);
  if (at < 0) {
    // Garbage: keep only what could still be the start of a delimiter.
    Drop(std::max<qsizetype>(0, buffer_.size() - delimiter_.size() + 1));
    return false;
  }
  Drop(at);
  state_ = State::Delimiter;
  return true;
}

bool MultipartStream::ReadDelimiterLine() {
  const qsizetype after = delimiter_.size();
  if (buffer_.size() < after + 2) return false;
  if (buffer_.mid(after, 2) == "--") {
    ended_ = true;
    buffer_.clear();
    return false;
  }
  const qsizetype lineEnd = buffer_.indexOf('\n', std::max(after, scanned_));
  if (lineEnd < 0) {
    scanned_ = buffer_.size();
    if (buffer_.size() - after > limits::kStreamPartHeaderBytes) {
      Drop(after);
      state_ = State::Boundary;
      return true;
    }
    return false;
  }
  Drop(lineEnd + 1);
  state_ = State::Headers;
  length_ = -1;
  return true;
}

bool MultipartStream::ReadHeaders() {
  // Headers end at an empty line; a part may also start its content at once. Lines already
  // read are not read again when more bytes arrive.
  qsizetype lineStart = scanned_;
  while (true) {
    const qsizetype lineEnd = buffer_.indexOf('\n', lineStart);
    if (lineEnd < 0) {
      scanned_ = lineStart;
      if (buffer_.size() > limits::kStreamPartHeaderBytes) {
        state_ = State::Boundary;
        scanned_ = 0;
        return true;
      }
      return false;
    }
    const QByteArray line = buffer_.mid(lineStart, lineEnd - lineStart).trimmed();
    lineStart = lineEnd + 1;
    if (line.isEmpty()) break;
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
      bool number = false;
      const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&number);
      length_ = number && length >= 0 ? length : -1;
    }
  }
  Drop(lineStart);
  if (length_ > maxPartBytes_) throw Error(TooLargeReason(maxPartBytes_));
  state_ = State::Body;
  return true;
}

bool MultipartStream::ReadBody() {
  if (length_ >= 0) {
    if (buffer_.size() < length_) return false;
    latest_ = buffer_.left(length_);
    Drop(length_);
  } else {
    // Searched from where the last search left off, so a large part is not scanned again
    // with every piece that arrives.
    const qsizetype at = Find(buffer_, scanned_);
    if (at < 0) {
      if (buffer_.size() > maxPartBytes_) throw Error(TooLargeReason(maxPartBytes_));
      scanned_ = std::max<qsizetype>(0, buffer_.size() - delimiter_.size() + 1);
      return false;
    }
    qsizetype end = at;
    // The line break before the delimiter belongs to it, not to the content.
    if (end > 0 && buffer_[end - 1] == '\n') --end;
    if (end > 0 && buffer_[end - 1] == '\r') --end;
    latest_ = buffer_.left(end);
    Drop(at);
  }
  ++completed_;
  state_ = State::Boundary;
  return true;
}

void MultipartStream::Drop(qsizetype bytes) {
  buffer_.remove(0, bytes);
  scanned_ = 0;
}
