#pragma once

#include <string>

// Keeps the video library's log off the terminal: from now on its messages go nowhere, except
// that the first error a session's thread sees is kept for that thread (see FirstLoggedError).
void SilenceLibraryLog();

// Starts keeping errors logged on this thread afresh.
void ForgetLoggedErrors();
// The first error the library logged on this thread since ForgetLoggedErrors, as logged (it may
// hold a URL's password); empty when none.
std::string FirstLoggedError();
