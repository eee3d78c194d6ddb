#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The text of an INI file held in memory, in UTF-8, read and changed as the Windows profile
// functions do. Section and key names are compared without regard to ASCII case; blanks around
// names and values are dropped, then one pair of matching quotes ("…" or '…') enclosing a value.
// Of sections or keys of the same name the first one counts. Lines starting with ";" or "#" are
// comments; lines without "=" are no keys. Setting a key rewrites that key's line alone: every
// other line keeps its bytes, line end included, and the lines added end as the first line does
// (CR LF, LF or CR; LF in a text of one line).
class IniDocument {
 public:
  // Replaces the content with the INI text (CRLF, CR or LF line ends).
  void Load(std::string_view text);

  // The value of key in section, or nothing when the key is absent.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  // Every key of section with its value, in the order they stand (a name may come twice), for a
  // section that has no fixed set of keys; empty when the section is absent.
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

  // Sets key in section to value, so that Value gives it back whole: a value the reader would
  // change (blanks at an end, or enclosing quotes) is written inside double quotes. A missing
  // key goes after the last entry of its section, a missing section at the end. Throws Error
  // when any of the three holds a CR or LF, which would start keys or sections of its own.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);

  // The whole content as INI text.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
