#pragma once

#include <cstddef>
#include <string>

// text with passwords shown as "***": that of every "scheme://user:password@…" in it
// ("http://u:***@host/…"), whether the URL parses or not (the password runs from the first ":"
// of the authority to the last "@" on its line, so one holding "/", "#", "?" or "@" is hidden
// whole), and password wherever else it stands, as given or percent-encoded, as a library's
// message may quote it. For showing text on screen, never for storing it.
std::string MaskUrlPassword(const std::string& text, const std::string& password = {});

// Where the user info of url's authority ends: at the last "@" before the host (the authority
// runs from "://" to the first "/", "?" or "#"), so that a password typed with a raw "@" is
// the user's whole password. The position of that "@" in url, or npos when it has none.
std::size_t UserInfoEnd(const std::string& url);

// url with each "@" of its user info before the last written "%40", which parsers that end the
// user info at the first "@" (Qt's and libcurl's) need to find the host the user meant and the
// password whole; for handing a URL to such a parser, never for storing or showing it.
std::string WithUserInfoAtsEncoded(const std::string& url);

// Whether text holds a control character (a line break, a tab, …), which no URL ever does.
bool HasControlCharacter(const std::string& text);
