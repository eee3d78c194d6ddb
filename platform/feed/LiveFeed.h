#pragma once

#include <QObject>
#include <QSize>
#include <cstdint>
#include <map>
#include <string>

#include "platform/feed/Feed.h"

struct DownloadOutcome;
class CertificateProbe;
class TDomEvent;
class TUIWebBrowser;
class TVideoStream;

// The feed of a window's picture over the window's fetchers: `UIWebBrowser1` for still pictures
// and MJPEG streams, the video stream for rtsp:// URLs, `DomEvent1` for snapshots and the
// certificate probe. It alone drives them (none of them is owned); the one a URL does not need
// stands idle.
class TFeed : public QObject, public Feed {
  Q_OBJECT
 public:
  TFeed(QObject* parent, TUIWebBrowser& browser, TVideoStream& video, TDomEvent& saver,
        CertificateProbe& probe);

  void Open(const std::string& url) override;
  void Refresh() override;
  void Stop(bool overdue) override;
  void Refuse(const std::string& reason) override;
  std::uint64_t CurrentFetch() const override { return fetch_; }
  bool AwaitsFirstPicture() const override;
  void ProbeCertificate(const TlsServer& server) override;
  void Snapshot(const std::string& file) override;

  // The size a live video's pictures are scaled to from now on (empty: its natural size).
  void SetShownSize(QSize size);

 signals:
  void Picture(const FeedPicture& picture);
  void Ended(const FeedEnd& end);

 private:
  enum class Source { kNone, kBrowser, kVideo };

  // Numbers the fetch the browser may just have started (it starts none for a stream that still
  // flows), whose number it gave before was before.
  void BrowserStarted(std::uint64_t before);
  // Numbers the session the video may just have opened (it opens none while one still runs).
  void VideoStarted(std::uint64_t before);
  // The feed's number for the browser's fetch numbered browserFetch; 0 for one older than the
  // feed remembers, which is long superseded.
  std::uint64_t BrowserFetchOf(std::uint64_t browserFetch) const;
  void BrowserCompleted(const DownloadOutcome& outcome);
  void VideoPictureReady();
  void VideoFailed(const QString& reason);

  TUIWebBrowser& browser_;
  TVideoStream& video_;
  TDomEvent& saver_;
  CertificateProbe& probe_;
  Source source_ = Source::kNone;
  std::string url_;          // the URL opened last
  std::uint64_t fetch_ = 0;  // the number of the fetch in hand
  // The browser's numbers for the latest fetches it started, mapped to the feed's.
  std::map<std::uint64_t, std::uint64_t> browserFetches_;
  // The feed's number for the video's session in hand: all the video tells belongs to that.
  std::uint64_t videoFetch_ = 0;
  QByteArray part_;  // the newest part of the stream url_ answers with in this opening
};
