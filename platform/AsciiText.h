#pragma once

#include <algorithm>
#include <string>

// text with its ASCII letters in lower case, as protocol names and tokens are compared; other
// bytes (UTF-8 included) stay as they are.
inline std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return text;
}
