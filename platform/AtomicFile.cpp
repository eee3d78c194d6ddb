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

// Writes bytes to a new temporary file in folder and returns its path, or empty on failure.
fs::path WriteTemporary(const fs::path& target, std::string_view bytes, mode_t mode) {
  std::string pattern = target.string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    ::unlink(name.data());
    return {};
  }
  return fs::path(name.data());
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  const fs::path target = fs::absolute(path);
  const Error failure(target.string() + " に書き込めません");

  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);

  struct stat existing {};
  const mode_t mode =
      ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode;

  const fs::path temporary = WriteTemporary(target, bytes, mode);
  if (temporary.empty()) throw failure;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw failure;
  }
  SyncFolder(target.parent_path());
}
