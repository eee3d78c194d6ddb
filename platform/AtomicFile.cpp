#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/Error.h"

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself survive a crash; a folder that cannot be synced is no write failure.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool Fill(int fd, std::string_view bytes, mode_t mode) {
  return ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
}

// Writes bytes to a file with no name in target's folder, then gives it a temporary name
// beside target and returns that, or empty on failure. A crash while writing leaves nothing
// behind; only the instant between naming and renaming can leave a temporary file.
fs::path WriteUnnamed(const fs::path& target, std::string_view bytes, mode_t mode) {
  const int fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return {};
  fs::path named;
  if (Fill(fd, bytes, mode)) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
      const fs::path candidate =
          target.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = candidate;
      } else if (errno != EEXIST) {
        break;
      }
    }
  }
  ::close(fd);
  return named;
}

// Writes bytes to a new temporary file beside target and returns its path, or empty on failure;
// for file systems without unnamed files.
fs::path WriteTemporary(const fs::path& target, std::string_view bytes, mode_t mode) {
  std::string pattern = target.string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  const bool ok = Fill(fd, bytes, mode);
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    ::unlink(name.data());
    return {};
  }
  return fs::path(name.data());
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode,
                         bool forceMode) {
  const fs::path target = fs::absolute(path);
  const Error failure(target.string() + " に書き込めません");

  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);

  struct stat existing {};
  const mode_t mode =
      !forceMode && ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode;

  fs::path temporary = WriteUnnamed(target, bytes, mode);
  if (temporary.empty()) temporary = WriteTemporary(target, bytes, mode);
  if (temporary.empty()) throw failure;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw failure;
  }
  SyncFolder(target.parent_path());
}
