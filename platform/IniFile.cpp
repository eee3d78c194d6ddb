#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/IniDocument.h"
#include "platform/TextEncoding.h"

namespace {

std::string TooLarge() {
  return std::to_string(TIniFile::kMaxFileBytes >> 20) + " MiB を超えています";
}

// The bytes of the file at path, or in failure why they could not be read. A missing file reads
// as empty. The open does not wait (a FIFO without a writer would hold it for ever) and only a
// regular file up to the limit is read, so a link to a device cannot fill the memory.
std::string ReadSettingsBytes(const std::string& path, std::string& failure) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      failure = "読み取りを許可されていません";
    } else if (errno != ENOENT && errno != ENOTDIR) {
      failure = "読み取れません";
    }
    return {};
  }
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) != 0) {
    failure = "読み取れません";
  } else if (!S_ISREG(info.st_mode)) {
    failure = "通常のファイルではありません";
  } else if (info.st_size > static_cast<off_t>(TIniFile::kMaxFileBytes)) {
    failure = TooLarge();
  } else {
    // Room for one byte more than fstat saw tells a file that grew since.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        if (filled > TIniFile::kMaxFileBytes) {
          failure = TooLarge();
          break;
        }
        bytes.resize(TIniFile::kMaxFileBytes + 1);
      }
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failure = "読み取れません";
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
  }
  ::close(fd);
  if (!failure.empty()) return {};
  return bytes;
}

// The file's text as UTF-8: older files were written in the Japanese ANSI code page.
std::string DecodeSettingsText(std::string bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (!IsValidUtf8(bytes)) return Cp932ToUtf8(bytes);
  if (bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
  return bytes;
}

}  // namespace

TIniFile::TIniFile(std::string path)
    : path_(std::move(path)), document_(std::make_unique<IniDocument>()) {
  document_->Load(DecodeSettingsText(ReadSettingsBytes(path_, readFailure_)));
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const auto value = document_->Value(section, key);
  if (!value) return defaultValue;
  return std::string(CutUtf8(*value, kMaxValueBytes));
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  document_->SetValue(section, key, value);
}

void TIniFile::UpdateFile(bool ownerOnly) {
  // What could not be read would be lost with the rest of the file.
  if (!readFailure_.empty()) {
    throw Error(std::filesystem::absolute(path_).string() + " に書き込めません");
  }
  WriteFileAtomically(path_, document_->Text(), 0600, ownerOnly);
}

bool TIniFile::Exists() const {
  std::error_code error;
  return std::filesystem::exists(path_, error);
}

bool TIniFile::Delete() {
  std::error_code error;
  return std::filesystem::remove(path_, error);
}
