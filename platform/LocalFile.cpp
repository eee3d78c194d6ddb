#include "platform/LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Error.h"

namespace {

constexpr qint64 kReadChunkBytes = 64 * 1024;

std::string Quoted(const std::string& path) {
  return '"' + path + '"';
}

// Why the file st describes is not taken on, or empty when it is a regular file small enough.
std::string Refusal(const struct stat& st, const std::string& path) {
  if (!S_ISREG(st.st_mode)) return "通常のファイルではありません: " + Quoted(path);
  if (st.st_size > kMaxPictureBytes) return "大きすぎます (64 MiB 超): " + Quoted(path);
  return {};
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

// Opens the regular file at path for reading and returns its descriptor; *size is its size. What
// path leads to is looked at before it is opened, as opening a FIFO or a device can block or act on
// the device; the open file is looked at again in case the name was swapped in between.
int OpenPictureFile(const std::string& path, qint64* size) {
  if (path.empty()) throw Error("ファイルがありません");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw Error("ファイルがありません: " + Quoted(path));
    throw Error("ファイルを開けません: " + Quoted(path));
  }
  std::string refusal = Refusal(st, path);
  if (!refusal.empty()) throw Error(refusal);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Error("ファイルを開けません: " + Quoted(path));
  refusal = ::fstat(fd, &st) == 0 ? Refusal(st, path) : "ファイルを読めません: " + Quoted(path);
  *size = st.st_size;
  if (refusal.empty()) return fd;
  ::close(fd);
  throw Error(refusal);
}

}  // namespace

bool IsFileUrl(const std::string& url) {
  return QByteArray::fromStdString(url.substr(0, 5)).toLower() == "file:";
}

void CheckPictureFile(const std::string& path) {
  qint64 size = 0;
  const Descriptor file(OpenPictureFile(path, &size));
}

QByteArray ReadPictureFile(const std::string& path) {
  qint64 size = 0;
  const Descriptor file(OpenPictureFile(path, &size));
  QByteArray bytes;
  bytes.reserve(size + kReadChunkBytes);
  qint64 filled = 0;
  for (;;) {
    bytes.resize(filled + kReadChunkBytes);
    const ssize_t got = ::read(file.Fd(), bytes.data() + filled, kReadChunkBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("ファイルを読めません: " + Quoted(path));
    if (got == 0) break;
    filled += got;
    // The file may have grown since it was looked at.
    if (filled > kMaxPictureBytes) throw Error("大きすぎます (64 MiB 超): " + Quoted(path));
  }
  bytes.resize(filled);
  return bytes;
}
