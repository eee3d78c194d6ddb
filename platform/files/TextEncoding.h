#pragma once

#include <string>
#include <string_view>

// True when bytes form well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// bytes read as code page 932 (Shift_JIS with the Windows extensions), as UTF-8. A byte sequence
// that is not CP932 becomes U+FFFD, and then exact (when given) is set to false.
std::string Cp932ToUtf8(std::string_view bytes, bool* exact = nullptr);

// bytes as UTF-8, each byte that starts no well-formed character replaced by U+FFFD.
std::string Utf8WithReplacements(std::string_view bytes);

// The longest start of utf8 that holds at most maxBytes bytes and ends on a whole character.
std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes);
