#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

#include "platform/net/PinnedKey.h"

// How one fetch of the picture ended, as the fetcher reports it with its completion. It is a
// value of its own: it stays true of that fetch whatever the fetcher has started since.
struct DownloadOutcome {
  std::uint64_t fetch = 0;  // which fetch it ends; the fetcher numbers them as it starts them
  std::string url;          // the URL that fetch was for
  std::string cacheFile;    // the file holding url's content after the fetch (LookupCacheFile);
                            // empty for a stream's part and when there is none
  std::string failure;      // why the download failed, for the user; empty after a good one
  bool changed = true;      // a good download brought other bytes than the last one
  QByteArray part;          // a live stream's newest JPEG part, kept in memory; else empty
  QByteArray body;          // a download's new bytes as stored in cacheFile; else empty
  TlsServer untrusted;      // the failure's server when the system does not trust its
                            // certificate's issuer and no key is pinned for it; else empty
  std::string cacheFailure = {};  // why a good download's bytes could not be kept in the cache
                                  // (cacheFile is then empty and body holds them); else empty
};
