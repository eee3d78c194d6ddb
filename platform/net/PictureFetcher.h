#pragma once

// The window's `UIWebBrowser1`: the picture fetcher.

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/net/DownloadOutcome.h"
#include "platform/net/HttpTransfer.h"
#include "platform/net/MultipartStream.h"
#include "platform/net/NetworkPolicy.h"

// The fetcher behind the viewer's picture: navigate to a URL, refresh it, stop it. Every
// navigation and every refresh is followed by exactly one OnDownloadComplete, delivered later
// on the UI thread (never from inside these calls), also after a failure or a stop; it carries
// the outcome of the fetch it ends, numbered, so that one superseded since can be told apart. Each
// good download lands in the URL cache (see UrlCache.h); a failed one removes the URL's entry, a
// stopped one leaves it. A good download the cache cannot take (a full disk) is still good: its
// bytes come with the completion, and the cache's failure beside them.
// A URL that answers with a multipart/x-mixed-replace stream (a camera's live MJPEG), or with a
// body that starts as one whatever its type, is one long fetch instead: each complete part is kept
// in memory, never in the cache, and raises a completion of its own; parts that come faster than
// completions are handled give way to the newest. A refresh leaves a flowing stream alone; a stop
// or a new navigation ends it, and when the server ends it the completion reports no change, so a
// refresh opens it again.
class TUIWebBrowser : public QObject {
  Q_OBJECT
 public:
  // Downloads follow policy; the program keeps the standard one.
  explicit TUIWebBrowser(QObject* parent = nullptr, const NetworkPolicy& policy = {});
  ~TUIWebBrowser() override;

  // Starts fetching url. Throws Error, naming the URL with its password masked, when the URL
  // cannot be fetched at all (not absolute, or a scheme other than http, https and file); the
  // fetcher holds it all the same, and this fetch and each refresh complete as failures for
  // that reason. Network failures complete.
  void Navigate(const std::string& url);

  // Fetches the last navigated URL again, revalidating with the server when it allows.
  // Throws Error when nothing has been navigated yet.
  void Refresh();

  // Cancels the fetch in progress, if any. Its completion reports no failure and nothing
  // changed: the URL keeps the content of its last good download, if it had one.
  void Stop();

  // Stop for a fetch that took too long: it completes as a failure that says it ran out of
  // time, and the URL's cache entry is dropped, so an old picture never passes for a new one.
  void StopOverdue();

  // Stop for a fetch whose content cannot be used (a stream of parts that are no pictures): it
  // completes as a failure for reason, and the URL's cache entry is dropped.
  void StopRefused(const std::string& reason);

  // Every https request's server is checked against the key pins gives for it (see
  // HttpTransfer::SetPins).
  void SetPins(HttpTransfer::PinLookup pins) { transfer_->SetPins(std::move(pins)); }

  // The number of the latest fetch that Navigate or Refresh started (0 before any; a refresh of
  // a flowing stream starts none). A completion whose DownloadOutcome::fetch is another one ends
  // a fetch superseded since.
  std::uint64_t CurrentFetch() const { return fetch_; }

  // The newest part the navigated URL's stream has sent, for saving; empty when it is no stream.
  const QByteArray& LatestPart() const { return part_; }

 signals:
  void OnDownloadComplete(const DownloadOutcome& outcome);

 private:
  // What the last good download of a URL left to compare the next one with.
  struct Known {
    QByteArray etag;
    QByteArray lastModified;
    size_t bodyHash = 0;  // tells a new picture from the same one again; no secret
    qsizetype bodyBytes = 0;
  };

  // Fetches url_, superseding a fetch in flight; with revalidate, asks only for news.
  void Start(bool revalidate);
  // Ends the current fetch when its transfer has: stores the body or forgets the URL.
  void Finish(const std::string& transferFailure);
  // Queues the completion of the latest fetch with this outcome; body is what it stored, or
  // with cacheFailure what it could not store.
  void Complete(const std::string& failure, bool changed, QByteArray body = {},
                TlsServer untrusted = {}, std::string cacheFailure = {});
  // Aborts the current fetch and completes it with failure; forgetEntry drops the URL's cache.
  void Abandon(const std::string& failure, bool forgetEntry);
  // Drops url's cache entry and what is known of its last download.
  void Forget(const std::string& url);
  // Takes a piece of the current answer's body: into the stream's parser once the answer is a
  // stream, into body_ otherwise.
  void TakeData(const char* bytes, std::size_t size);
  // Makes room in body_ for the answer's claimed length, as far as the URL's last body makes it
  // credible (at most twice that).
  void ReserveBody(std::int64_t claimed);
  // Reads the current answer as a stream split at boundary from now on. Throws Error for a
  // boundary the reader refuses.
  void TakeAsStream(const QByteArray& boundary);
  // Takes the next bytes of the stream; a part it completes is delivered. Throws Error for a
  // part over the limit.
  void FeedStream(const QByteArray& bytes);
  // Queues one completion of the latest fetch for the stream's newest part, unless one is
  // already on its way.
  void DeliverPart();

  NetworkPolicy policy_;
  std::unique_ptr<HttpTransfer> transfer_;
  QByteArray body_;                          // the current answer's body as far as it has come
  std::unique_ptr<MultipartStream> stream_;  // set once the current answer is a stream
  QByteArray part_;                          // the newest complete part of url_'s stream
  bool partQueued_ = false;
  bool revalidating_ = false;
  std::string url_;          // the last navigated URL
  std::uint64_t fetch_ = 0;  // the number of the latest fetch started
  std::string fetchUrl_;     // the URL the latest fetch is for
  std::unordered_map<std::string, Known> known_;
};
