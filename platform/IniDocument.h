#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The text of an INI file held in memory, in UTF-8. Section and key names are compared without
// regard to ASCII case; blanks around names and values are dropped; comments, other sections
// and the order of entries survive a load and a save.
class IniDocument {
 public:
  IniDocument();
  ~IniDocument();
  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;

  // Replaces the content with the INI text (CRLF or LF line ends).
  void Load(std::string_view text);

  // The value of key in section, or nothing when the key is absent.
  std::optional<std::string> Value(const std::string& section, const std::string& key) const;

  // Sets key in section to value, adding the section or the key at its end when missing.
  void SetValue(const std::string& section, const std::string& key, const std::string& value);

  // The whole content as INI text with LF line ends.
  std::string Text() const;

 private:
  struct Entries;
  std::unique_ptr<Entries> entries_;
  // Comment lines after the last entry, which the parser itself drops.
  std::string commentsAfter_;
};
