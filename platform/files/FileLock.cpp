/*
 * Serialises its users through flock on the folder, not on the file, so the lock still holds when
 * the file is replaced by a rename. Each object opens the folder anew, so a second lock on the
 * same folder waits even within one process.
 */
#include "platform/files/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Error.h"
#include "platform/Limits.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kRetryDelay = std::chrono::milliseconds(1);

fs::path LockedFolder(const std::string& path) {
  std::error_code error;
  fs::path file = fs::absolute(path, error);
  if (fs::is_symlink(file, error)) file = fs::weakly_canonical(file, error);
  return file.parent_path();
}

}  // namespace

FileLock::FileLock(const std::string& path) {
  std::error_code error;
  const Error failure(fs::absolute(path, error).string() + " に書き込めません");
  const fs::path folder = LockedFolder(path);
  fs::create_directories(folder, error);
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw failure;
  const auto deadline = std::chrono::steady_clock::now() + limits::kSettingsLockWait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // A held lock or a signal means another try until the deadline; the descriptor is closed here
    // because a throwing constructor runs no destructor.
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
      ::close(fd_);
      throw failure;
    }
    std::this_thread::sleep_for(kRetryDelay);
  }
}

FileLock::~FileLock() {
  ::close(fd_);
}
