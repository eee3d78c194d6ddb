#include "platform/IniFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/AtomicFile.h"
#include "platform/IniDocument.h"
#include "platform/TextEncoding.h"

namespace {

// The file's bytes, empty when it is missing or cannot be read.
std::string ReadAllBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  document_->Load(DecodeSettingsText(ReadAllBytes(path_)));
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

void TIniFile::UpdateFile() {
  WriteFileAtomically(path_, document_->Text(), 0600);
}

bool TIniFile::Exists() const {
  std::error_code error;
  return std::filesystem::exists(path_, error);
}

bool TIniFile::Delete() {
  std::error_code error;
  return std::filesystem::remove(path_, error);
}
