#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <string>

#include "platform/Error.h"
#include "platform/Limits.h"

// Why something over maxBytes (a file, a download, a stream's part) was given up, in words for
// the user.
inline std::string TooLargeReason(qint64 maxBytes) {
  return "大きすぎます (" + std::to_string(maxBytes >> 20) + " MiB 超)";
}

// Whether url names a local file, to be read in place and never downloaded: its scheme is
// "file", written in any case.
bool IsFileUrl(const std::string& url);

// Why one file could not be taken on. Reason() says it in a few words; what() adds the path.
class FileRefused : public Error {
 public:
  FileRefused(const std::string& reason, const std::string& path, bool missing);
  const std::string& Reason() const { return reason_; }
  // Nothing is at the path (or a folder on the way is missing).
  bool Missing() const { return missing_; }

 private:
  std::string reason_;
  bool missing_;
};

// The whole content of the file at path when it leads (through any links) to a regular file of
// at most maxBytes, also while it is read. Never blocks on a FIFO or a device, and never takes
// more memory than the limit. Throws FileRefused.
QByteArray ReadRegularFile(const std::string& path, qint64 maxBytes);

// Throws FileRefused unless path leads to a regular file of at most limits::kPictureFileBytes
// that can be opened for reading.
void CheckPictureFile(const std::string& path);

// ReadRegularFile with the picture limit.
QByteArray ReadPictureFile(const std::string& path);
