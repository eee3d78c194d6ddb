#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Limits.h"

class IniDocument;

// The settings file. Opening it reads the file if there is one and creates nothing on disk; a
// missing file reads as empty. Only a regular file of at most limits::kSettingsFileBytes is read (a
// link is followed), and opening never waits: anything else at the path reads as empty, is named by
// ReadFailure, and is never written over. Values are held as the bytes stored and decoded when
// read: a file that starts with a UTF-8 byte order mark is UTF-8 throughout; in any other, each
// value that is not well-formed UTF-8 is read as CP932 (files of older versions). Changes stay in
// memory until UpdateFile writes the whole file; lines no key was changed on keep their bytes.
class TIniFile {
 public:
  explicit TIniFile(std::string path);
  // Holds bytes as if they had been read from path (nothing on disk is read).
  TIniFile(std::string path, std::string_view bytes);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // The value of key in section, at most limits::kSettingsValueBytes bytes of it (cut on a
  // character boundary), or defaultValue when the key is absent. Names are compared without regard
  // to case.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

  // The bytes stored for key in section, as they are in the file, or nothing when it is absent.
  std::optional<std::string> ReadBytes(const std::string& section, const std::string& key) const;

  // Every key of section with the bytes stored for it, in the order they stand in the file.
  std::vector<std::pair<std::string, std::string>> Entries(const std::string& section) const;

  // Sets key in section to value in memory: UTF-8 text, or bytes ReadBytes gave, which are kept
  // as they are. Throws Error when a name or the value holds a line break.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // The whole file as UpdateFile would write it.
  std::string Bytes() const;

  // Replaces the file with the current content, whole or not at all; missing parent folders are
  // created. A link is written through: its target is replaced, in the target's folder. A new
  // file gets mode 0600 and an existing one keeps its mode, unless ownerOnly makes it 0600
  // whatever it was. Throws Error("<full path> に書き込めません"), also when the file was there
  // but could not be read, or when it is read-only.
  void UpdateFile(bool ownerOnly = false);

  // Why the file at the path could not be read, in words for the user; empty when it was read
  // or is missing.
  const std::string& ReadFailure() const { return readFailure_; }

  // True when the file is on disk.
  bool Exists() const;

  // Removes the file; false when it could not be removed.
  bool Delete();

  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
  std::string readFailure_;
  bool byteOrderMark_ = false;  // UTF-8 throughout
  std::unique_ptr<IniDocument> document_;
};
