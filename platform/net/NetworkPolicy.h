#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Limits.h"

// The limits every download from a server keeps, the picture's, the stream's and the snapshot's
// alike (HttpTransfer.h keeps them and the policy's other rules). Tests shorten them; the
// program uses them as they stand.
struct NetworkPolicy {
  // The most a body may bring; a stream's parts are held to it one by one.
  std::int64_t maxBodyBytes = limits::kPictureFileBytes;
  // The most the header lines of one request's answers may bring, its 1xx answers, challenges
  // and chunked trailers included.
  std::int64_t maxHeaderBytes = limits::kAnswerHeaderBytes;
  // The most chunk framing (sizes, extensions) that may come between two bytes of a body.
  std::int64_t maxFramingBytes = limits::kChunkFramingBytes;
  // The most bytes one turn of the event loop reads from one server before the loop gets its
  // turn again, so that no answer holds the window however fast it comes.
  std::int64_t maxBytesPerTurn = limits::kBytesPerTurn;
  int maxRedirects = limits::kRedirectChain;
  // Times one request may go out to one place: bare, with the credentials, and once more when
  // the server renews its nonce. A server that renews it again and again is refused.
  int maxSendsPerRequest = limits::kSendsPerRequest;
  // A download that receives nothing for this long is given up.
  std::chrono::milliseconds stallLimit = limits::kDownloadSilence;
  // However steadily it trickles, no download lasts longer than this, unless it is a stream.
  std::chrono::milliseconds timeLimit = limits::kDownloadTime;

  // Whether a body of this many bytes is over the limit.
  bool TooLarge(std::int64_t bytes) const { return bytes > maxBodyBytes; }
  // The reason given for a body over the limit.
  std::string TooLargeReason() const;
  // The reason given for header lines beyond maxHeaderBytes.
  std::string TooManyHeadersReason() const;
  // The reason given for chunk framing beyond maxFramingBytes.
  std::string EndlessFramingReason() const;
  // The reason given for a body in a content encoding (compressed), which is never asked for.
  std::string EncodedReason(const std::string& encoding) const;
  // The reason given for a download that received nothing for stallLimit.
  std::string StallReason() const;
  // The reason given for a download that outlasted timeLimit.
  std::string LateReason() const;
  // The reason given for a server that asked for the credentials again maxSendsPerRequest times.
  std::string RenewedNonceReason() const;
};
