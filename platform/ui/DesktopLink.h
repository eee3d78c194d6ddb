#pragma once

#include <string>

// Asks the desktop to open url in the user's default browser; a failure is ignored.
void OpenUrlInBrowser(const std::string& url);
