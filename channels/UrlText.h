#pragma once

#include <string>

// url with the password of its user information shown as "***" ("http://u:***@host/…");
// any other URL unchanged. For showing a URL on screen, never for storing it.
std::string MaskUrlPassword(const std::string& url);
