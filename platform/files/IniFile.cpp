#include "platform/files/IniFile.h"

#include <filesystem>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/IniDocument.h"
#include "platform/files/LocalFile.h"
#include "platform/files/TextEncoding.h"

namespace {

// The bytes of the settings file at path, or in failure why they could not be read. A missing
// file reads as empty.
std::string ReadSettingsBytes(const std::string& path, std::string& failure) {
  try {
    return ReadRegularFile(path, static_cast<qint64>(TIniFile::kMaxFileBytes)).toStdString();
  } catch (const FileRefused& refused) {
    if (!refused.Missing()) failure = refused.Reason();
    return {};
  }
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
