#include "platform/files/LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr qint64 kReadChunkBytes = 64 * 1024;

// Why the file st describes is not taken on, or empty when it is a regular file small enough.
std::string Refusal(const struct stat& st, qint64 maxBytes) {
  if (!S_ISREG(st.st_mode)) return "通常のファイルではありません";
  if (st.st_size > maxBytes) return TooLargeReason(maxBytes);
  return {};
}

// Why path could not be opened or looked at, from errno.
FileRefused OpenFailure(const std::string& path) {
  if (errno == ENOENT || errno == ENOTDIR) return FileRefused("ファイルがありません", path, true);
  if (errno == EACCES || errno == EPERM) {
    return FileRefused("読み取りを許可されていません", path, false);
  }
  return FileRefused("ファイルを開けません", path, false);
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Opens the regular file at path for reading and returns its descriptor; *size is its size.
// What path leads to is looked at before it is opened, as opening a FIFO or a device can block
// or act on the device; the open file is looked at again in case the name was swapped between.
int OpenRegularFile(const std::string& path, qint64 maxBytes, qint64* size) {
  if (path.empty()) throw FileRefused("ファイルがありません", path, true);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw OpenFailure(path);
  std::string refusal = Refusal(st, maxBytes);
  if (!refusal.empty()) throw FileRefused(refusal, path, false);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw OpenFailure(path);
  refusal = ::fstat(fd, &st) == 0 ? Refusal(st, maxBytes) : "ファイルを読めません";
  *size = st.st_size;
  if (refusal.empty()) return fd;
  ::close(fd);
  throw FileRefused(refusal, path, false);
}

}  // namespace

FileRefused::FileRefused(const std::string& reason, const std::string& path, bool missing)
    : Error(path.empty() ? reason : reason + ": \"" + path + '"'),
      reason_(reason),
      missing_(missing) {}

bool IsFileUrl(const std::string& url) {
  return QByteArray::fromStdString(url.substr(0, 5)).toLower() == "file:";
}

QByteArray ReadRegularFile(const std::string& path, qint64 maxBytes) {
  qint64 size = 0;
  const Descriptor file(OpenRegularFile(path, maxBytes, &size));
  QByteArray bytes;
  bytes.reserve(std::min(size, maxBytes) + 1);
  qint64 filled = 0;
  for (;;) {
    // Room for one byte more than was seen tells a file that grew since.
    const qint64 room = std::min(kReadChunkBytes, maxBytes + 1 - filled);
    bytes.resize(filled + room);
    const ssize_t got = ::read(file.Fd(), bytes.data() + filled, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileRefused("ファイルを読めません", path, false);
    if (got == 0) break;
    filled += got;
    if (filled > maxBytes) throw FileRefused(TooLargeReason(maxBytes), path, false);
  }
  bytes.resize(filled);
  return bytes;
}

void CheckPictureFile(const std::string& path) {
  qint64 size = 0;
  const Descriptor file(OpenRegularFile(path, limits::kPictureFileBytes, &size));
}

QByteArray ReadPictureFile(const std::string& path) {
  return ReadRegularFile(path, limits::kPictureFileBytes);
}
