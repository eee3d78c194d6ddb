#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

#include "platform/net/PinnedKey.h"

class Feed;

// What every message of a feed says: whose it is, and which of its fetches it belongs to.
struct FeedMessage {
  const Feed* feed = nullptr;
  std::uint64_t fetch = 0;  // the feed's number for that fetch (Feed::CurrentFetch)
  std::string url;          // the URL the fetch is for
  // A still picture's file: the one holding url's content after the fetch (LookupCacheFile);
  // empty for a stream's part, a video's picture, and when there is none.
  std::string file;
};

// A fetch brought a picture to show.
struct FeedPicture : FeedMessage {
  enum class Kind {
    kStill,  // a still picture downloaded into file (or left there unchanged)
    kPart,   // a live stream's newest part, a JPEG in bytes
    kFrame,  // a live video's newest picture, decoded
  };
  Kind kind = Kind::kStill;
  bool changed = true;  // kStill: other bytes than the last good download of url brought
  QByteArray bytes;     // kStill: the new bytes as stored in file, or empty; kPart: the JPEG
  // kStill: why the new bytes could not be kept in the cache (file is then empty, and bytes
  // hold them); else empty.
  std::string cacheFailure;
  QImage frame;   // kFrame: already scaled to the size shown
  QSize natural;  // kFrame: the video's natural size
};

// A fetch ended without a picture.
struct FeedEnd : FeedMessage {
  std::string reason;   // why, for the user; it holds no password
  TlsServer untrusted;  // the server, when the system does not trust its certificate's issuer
                        // and no key is pinned for it; else empty
};

// Where one window's picture comes from: a still picture fetched again on each refresh, a live
// MJPEG stream, or a live RTSP video, as the URL and its answer make it. After Open, every
// fetch it starts ends in messages (pictures, or an end) delivered later on the UI thread, never
// from inside these calls.
class Feed {
 public:
  virtual ~Feed() = default;

  // Starts showing url, superseding any fetch in hand. Throws Error, naming url with its
  // password masked, when url cannot be fetched at all; url is then held all the same (the
  // feed before it let go), and its fetches fail for that reason.
  virtual void Open(const std::string& url) = 0;
  // Fetches the picture again; a live stream or video that still flows goes on as it is. Throws
  // Error when nothing was opened yet.
  virtual void Refresh() = 0;
  // Cancels the fetch in hand: the user's stop, or with overdue the watchdog's, which ends it as
  // a failure that says it ran out of time.
  virtual void Stop(bool overdue) = 0;
  // Ends the fetch in hand as a failure for reason (a stream that brings nothing to show).
  virtual void Refuse(const std::string& reason) = 0;
  // The number of the fetch in hand, as its messages carry it; 0 before any.
  virtual std::uint64_t CurrentFetch() const = 0;
  // Whether the fetch in hand is a live video's session that has brought no picture yet (its
  // first picture waits for its first key frame).
  virtual bool AwaitsFirstPicture() const = 0;
  // Reads the certificate server shows, in the background, without judging it; what was read
  // comes in a later event of the window's (channels::CertificateProbed).
  virtual void ProbeCertificate(const TlsServer& server) = 0;
  // Saves the picture this feed shows now into file, in the background: a still picture
  // downloaded anew from its URL, a stream's newest part as it came, a video's newest picture
  // at its natural size. Never a picture of a URL opened before.
  virtual void Snapshot(const std::string& file) = 0;
};
