#pragma once

#include <string>

// text with the password of every "scheme://user:password@…" in it shown as "***"
// ("http://u:***@host/…"), whether the URL parses or not: the password runs from the first ":"
// of the authority to the last "@" on its line, so one holding "/", "#", "?" or "@" is hidden
// whole. For showing a URL on screen, never for storing it.
std::string MaskUrlPassword(const std::string& text);

// Whether text holds a control character (a line break, a tab, …), which no URL ever does.
bool HasControlCharacter(const std::string& text);
