#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <string>
#include <unordered_map>

class QNetworkAccessManager;
class QNetworkReply;

// The fetcher behind the viewer's picture: navigate to a URL, refresh it, stop it. Every
// navigation and every refresh is followed by exactly one OnDownloadComplete, delivered later
// on the UI thread (never from inside these calls), also after a failure or a stop. Each good
// download lands in the URL cache (see UrlCache.h); a failed one removes the URL's entry.
class TUIWebBrowser : public QObject {
  Q_OBJECT
 public:
  explicit TUIWebBrowser(QObject* parent = nullptr);
  ~TUIWebBrowser() override;

  // Starts fetching url. Throws Error, naming the URL with its password masked, when the URL
  // cannot be fetched at all (not absolute, or a scheme other than http, https and file);
  // network failures complete instead.
  void Navigate(const std::string& url);

  // Fetches the last navigated URL again, revalidating with the server when it allows.
  // Throws Error when nothing has been navigated yet.
  void Refresh();

  // Cancels the fetch in progress, if any; its completion follows as a failure.
  void Stop();

  // Stop for a fetch that took too long: its failure says it ran out of time.
  void StopOverdue();

  // Why the last completed download failed, in words for the user (no password in them);
  // empty after a good one.
  const std::string& LastFailure() const { return lastFailure_; }

  // Whether the last good download brought content different from the URL's previous one
  // (false for a 304 or identical bytes).
  bool LastChanged() const { return lastChanged_; }

 signals:
  void OnDownloadComplete();

 private:
  // What the last good download of a URL left to compare the next one with.
  struct Known {
    QByteArray etag;
    QByteArray lastModified;
    QByteArray bodyHash;
  };

  // Fetches url_, superseding a fetch in flight; with revalidate, asks only for news.
  void Start(bool revalidate);
  // Ends the current fetch when its reply has finished: stores the body or forgets the URL.
  void Finish(QNetworkReply* reply);
  // Queues the completion event carrying this outcome.
  void Complete(const std::string& failure, bool changed);
  // Aborts the current fetch and completes it with failure; forgetEntry drops the URL's cache.
  void Abandon(const std::string& failure, bool forgetEntry);
  // Moves what reply has brought so far into body_, stopping the fetch once it is too large.
  void TakeData(QNetworkReply* reply);
  // Aborts the current fetch as soon as its body is known to be too large.
  void WatchSize(qint64 received, qint64 total);
  // Drops url's cache entry and what is known of its last download.
  void Forget(const std::string& url);

  QNetworkAccessManager* manager_;
  QPointer<QNetworkReply> reply_;
  QByteArray body_;  // the current reply's body as far as it has come
  bool revalidating_ = false;
  std::string url_;
  std::unordered_map<std::string, Known> known_;
  std::string lastFailure_;
  bool lastChanged_ = false;
};
