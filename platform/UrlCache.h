#pragma once

#include <QByteArray>
#include <string>

// The download cache: one file per URL in the user's cache folder, holding the URL's latest
// complete download. Names come from outside and are made safe here.

// The cache folder ($XDG_CACHE_HOME/nanomiru), created when missing.
std::string CacheFolder();

// A single safe file name for url's content: its last path segment (query and fragment left
// out), or with no extension there, the one contentType implies; made unique per URL.
// Never empty, never holds "/" or control characters, never "." or "..".
std::string CacheFileName(const std::string& url, const std::string& contentType);

// The local file holding url's latest downloaded content, or empty when there is none.
// A file-scheme URL holding "file:/" is local: "file:///path" gives "/path" as written (no
// percent-decoding), any other such URL is returned unchanged. Everything else is looked up.
std::string LookupCacheFile(const std::string& url);

// Replaces url's cache file with bytes, whole (written beside it, then renamed). Throws Error.
void StoreCacheEntry(const std::string& url, const std::string& contentType,
                     const QByteArray& bytes);

// Forgets url's cache entry and removes its file.
void RemoveCacheEntry(const std::string& url);
