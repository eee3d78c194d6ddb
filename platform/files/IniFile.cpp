#include "platform/files/IniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/IniDocument.h"
#include "platform/files/LocalFile.h"
#include "platform/files/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes of the settings file at path, or in failure why they could not be read. A missing
// file reads as empty.
std::string ReadSettingsBytes(const std::string& path, std::string& failure) {
  try {
    return ReadRegularFile(path, static_cast<qint64>(limits::kSettingsFileBytes)).toStdString();
  } catch (const FileRefused& refused) {
    if (!refused.Missing()) failure = refused.Reason();
    return {};
  }
}

// A stored value as text. A value that is neither UTF-8 nor CP932 is shown with its stray bytes
// replaced; it is never written back, as the bytes stay what the file holds.
std::string DecodeValue(std::string_view bytes, bool utf8Only) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  if (!utf8Only) {
    bool exact = true;
    std::string text = Cp932ToUtf8(bytes, &exact);
    if (exact) return text;
  }
  return Utf8WithReplacements(bytes);
}

// Where a write of path lands: the file a link at path leads to, or path itself.
std::string WrittenPath(const std::string& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  const fs::path target = fs::weakly_canonical(path, error);
  return error ? path : target.string();
}

// The user's own refusal: a file without any write permission is not replaced, even by a user
// whom the permissions do not bind.
bool ReadOnly(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  return (status.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

TIniFile::TIniFile(std::string path) : TIniFile(path, {}) {
  std::string bytes = ReadSettingsBytes(path_, readFailure_);
  byteOrderMark_ = bytes.starts_with(kByteOrderMark);
  if (byteOrderMark_) bytes.erase(0, kByteOrderMark.size());
  document_->Load(bytes);
}

TIniFile::TIniFile(std::string path, std::string_view bytes)
    : path_(std::move(path)), document_(std::make_unique<IniDocument>()) {
  byteOrderMark_ = bytes.starts_with(kByteOrderMark);
  if (byteOrderMark_) bytes.remove_prefix(kByteOrderMark.size());
  document_->Load(bytes);
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const auto value = document_->Value(section, key);
  if (!value) return defaultValue;
  return std::string(CutUtf8(DecodeValue(*value, byteOrderMark_), limits::kSettingsValueBytes));
}

std::optional<std::string> TIniFile::ReadBytes(const std::string& section,
                                               const std::string& key) const {
  return document_->Value(section, key);
}

std::vector<std::pair<std::string, std::string>> TIniFile::Entries(
    const std::string& section) const {
  return document_->Entries(section);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  document_->SetValue(section, key, value);
}

std::string TIniFile::Bytes() const {
  return (byteOrderMark_ ? std::string(kByteOrderMark) : std::string()) + document_->Text();
}

void TIniFile::UpdateFile(bool ownerOnly) {
  const Error failure(fs::absolute(path_).string() + " に書き込めません");
  // What could not be read would be lost with the rest of the file.
  if (!readFailure_.empty()) throw failure;
  const std::string target = WrittenPath(path_);
  if (ReadOnly(target)) throw failure;
  try {
    WriteFileAtomically(target, Bytes(), 0600, ownerOnly);
  } catch (const Error&) {
    throw failure;
  }
}

bool TIniFile::Exists() const {
  std::error_code error;
  return fs::exists(path_, error);
}

bool TIniFile::Delete() {
  std::error_code error;
  return fs::remove(path_, error);
}
