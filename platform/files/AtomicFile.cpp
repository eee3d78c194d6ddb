#include "platform/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/Error.h"
#include "platform/files/FileName.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxTemporaryAttempts = 100;
// Past this many snapshots of one second something is wrong; the write fails instead.
constexpr int kMaxNumberedNames = 999;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the naming itself survive a crash; a folder that cannot be synced is no write failure.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string TemporaryName(const std::string& target, int attempt) {
  return target + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// The name path takes when its n-th candidate (counting from 1) is tried.
std::string NumberedName(const std::string& path, int n) {
  if (n == 1) return path;
  std::string suffix = "-";
  suffix += std::to_string(n);
  suffix += ExtractFileExt(path);
  return ChangeFileExt(path, suffix);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path, mode_t newFileMode, Existing existing)
    : existing_(existing) {
  std::error_code error;
  target_ = fs::absolute(path, error).string();
  if (error) target_ = path;
  const Error failure(target_ + " に書き込めません");

  struct stat old {};
  const bool keepMode =
      existing == Existing::kReplace && ::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // An unnamed file is named through /proc; where that is missing, a temporary name is used.
  if (::access("/proc/self/fd", X_OK) == 0) {
    const std::string folder = fs::path(target_).parent_path().string();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode);
  }
  for (int attempt = 0; fd_ < 0 && attempt < kMaxTemporaryAttempts; ++attempt) {
    const std::string name = TemporaryName(target_, attempt);
    // O_EXCL also refuses a link planted at the name.
    fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, newFileMode);
    if (fd_ >= 0) {
      temporary_ = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (fd_ < 0) throw failure;
  if (keepMode && ::fchmod(fd_, old.st_mode & 07777) != 0) {
    Discard();
    throw failure;
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) Discard();
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!failed_ && !WriteAll(fd_, bytes)) failed_ = true;
  return !failed_;
}

std::string AtomicFile::Commit() {
  const Error failure(target_ + " に書き込めません");
  bool ok = !failed_ && ::fsync(fd_) == 0;
  // A file with a name is closed before naming it, as some file systems report errors only then.
  if (ok && !temporary_.empty()) {
    ok = ::close(fd_) == 0;
    fd_ = -1;
  }
  std::string name = target_;
  if (ok && existing_ != Existing::kKeep) {
    ok = NameReplacing(target_);
  } else if (ok) {
    ok = false;
    for (int n = 1; n <= kMaxNumberedNames && !ok; ++n) {
      name = NumberedName(target_, n);
      ok = NameIfFree(name);
      if (!ok && errno != EEXIST) break;
    }
  }
  if (!ok) {
    Discard();
    throw failure;
  }
  committed_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  SyncFolder(fs::path(target_).parent_path());
  return name;
}

bool AtomicFile::NameReplacing(const std::string& path) {
  if (temporary_.empty()) {
    // rename needs a name to move from: the unnamed file gets a temporary one first.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < kMaxTemporaryAttempts && temporary_.empty(); ++attempt) {
      const std::string name = TemporaryName(target_, attempt);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (temporary_.empty()) return false;
  }
  if (::rename(temporary_.c_str(), path.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

bool AtomicFile::NameIfFree(const std::string& path) {
  if (temporary_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    temporary_.clear();
    return true;
  }
  // A file system that cannot refuse to replace in a rename: a second link can.
  if (errno != EINVAL || ::link(temporary_.c_str(), path.c_str()) != 0) return false;
  ::unlink(temporary_.c_str());
  temporary_.clear();
  return true;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode,
                         bool forceMode) {
  std::error_code ignored;
  fs::create_directories(fs::absolute(path, ignored).parent_path(), ignored);
  AtomicFile file(
      path, newFileMode,
      forceMode ? AtomicFile::Existing::kReplaceWithMode : AtomicFile::Existing::kReplace);
  file.Write(bytes);
  file.Commit();
}

std::string SpareOf(const std::string& path) {
  return path + ".spare";
}

namespace {

// Makes name free for a file of ours. A folder planted there goes too: removed when empty,
// otherwise moved aside under a name of its parent that is no cache entry's, as nothing in it
// is deleted here.
void ClearWay(const std::string& name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlink(name.c_str());
    return;
  }
  if (::rmdir(name.c_str()) == 0) return;
  const fs::path folder = fs::path(name).parent_path();
  for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
    const std::string aside =
        (folder / ("aside-" + std::to_string(::getpid()) + "-" + std::to_string(attempt))).string();
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return;
    }
    if (errno != EEXIST) return;
  }
}

}  // namespace

void RewriteThroughSpare(const std::string& path, std::string_view bytes) {
  const Error failure(path + " に書き込めません");
  const std::string spare = SpareOf(path);
  // Written over in place, a spare reuses its pages; anything but our own private file at the
  // name is thrown away first.
  int fd = ::open(spare.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat status {};
  if (fd >= 0 &&
      (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
       status.st_nlink != 1 || (status.st_mode & 07777) != 0600)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    ClearWay(spare);
    fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
      if (fd >= 0) ::close(fd);
      throw failure;
    }
  }
  bool ok = ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes) &&
            ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(spare.c_str());  // half written, it is of no use
    throw failure;
  }
  // A folder at path would be swapped in as the next spare; anything else there the swap or
  // the rename replaces.
  struct stat atPath {};
  if (::lstat(path.c_str(), &atPath) == 0 && S_ISDIR(atPath.st_mode)) ClearWay(path);
  // Swapping keeps both files; where the file system cannot swap, or path is not there yet, the
  // spare simply takes path's place.
  if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return;
  if (::rename(spare.c_str(), path.c_str()) != 0) throw failure;
}
