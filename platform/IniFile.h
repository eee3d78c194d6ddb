#pragma once

#include <memory>
#include <string>

class IniDocument;

// The settings file. Opening it reads the file if there is one and creates nothing on disk; a
// missing or unreadable file reads as empty. A file that is not valid UTF-8 is read as CP932.
// Changes stay in memory until UpdateFile writes the whole file, in UTF-8.
class TIniFile {
 public:
  explicit TIniFile(std::string path);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // The value of key in section, at most kMaxValueBytes bytes of it (cut on a character
  // boundary), or defaultValue when the key is absent. Names are compared without regard to case.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

  // Sets key in section to value in memory.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Replaces the file with the current content, whole or not at all; a new file gets mode 0600,
  // missing parent folders are created. Throws Error("<full path> に書き込めません").
  void UpdateFile();

  // True when the file is on disk.
  bool Exists() const;

  // Removes the file; false when it could not be removed.
  bool Delete();

  const std::string& FileName() const { return path_; }

  // The longest value ReadString gives, in UTF-8 bytes.
  static constexpr std::size_t kMaxValueBytes = 2047;

 private:
  std::string path_;
  std::unique_ptr<IniDocument> document_;
};
