#pragma once

#include <QByteArray>
#include <string>
#include <vector>

// The download cache: one file per URL in the user's cache folder, holding the URL's latest
// complete download. Names come from outside and are made safe here. Every name starts with a
// tag computed from the URL, so that the files of a URL can be found without an index; its user
// info goes in only through a keyed hash, so that no name gives a password away.

// The cache folder ($XDG_CACHE_HOME/nanomiru), created when missing, readable by its owner only.
// Throws Error when it cannot be made, or when a link or another user's folder has its name.
std::string CacheFolder();

// A single safe file name for url's content: its last path segment (query and fragment left
// out), made unique per URL. Its extension is the segment's own when that is .jpg or .jpeg in
// any case; otherwise .jpg for contentType image/jpeg; otherwise the segment's own, or with
// none there, the one contentType implies. Never empty, never holds "/" or control
// characters, never "." or "..". Never holds url's user info: URLs that differ only in it get
// different names, by a hash keyed with a secret kept in the cache folder.
std::string CacheFileName(const std::string& url, const std::string& contentType);

// The local file holding url's latest downloaded content, or empty when there is none.
// A file-scheme URL holding "file:/" is local: "file:///path" gives "/path" as written (no
// percent-decoding), any other such URL is returned unchanged. Everything else is looked up.
std::string LookupCacheFile(const std::string& url);

// Replaces url's cache file with bytes, whole (RewriteThroughSpare: its spare, beside it, keeps
// the content before), readable by its owner only. Throws Error; the file then holds what it
// held before.
void StoreCacheEntry(const std::string& url, const std::string& contentType,
                     const QByteArray& bytes);

// Forgets url's cache entry and removes its files, also those earlier runs left.
void RemoveCacheEntry(const std::string& url);

// Removes everything in the cache folder that belongs to none of keptUrls (files, links and
// folders alike), and forgets those entries: for start-up, with the URLs of all channels.
void PruneCache(const std::vector<std::string>& keptUrls);
