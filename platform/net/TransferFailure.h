#pragma once

#include <curl/curl.h>

#include <string>

// Why a transfer that ended with code failed, in the words the user sees beside "!", followed by
// curl's own detail in brackets when it gave one. viaProxy says the request went to a proxy.
std::string TransferFailure(CURLcode code, const std::string& detail, bool viaProxy);

// The reason given for a pinned server that showed another key than the one trusted.
extern const char* const kChangedCertificate;
