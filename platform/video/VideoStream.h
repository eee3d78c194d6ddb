#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture/Worker.h"

struct SessionShared;
class VideoPicture;
class VideoSession;

// A live RTSP camera (H.264, H.265 or MJPEG over RTP), received, decoded and scaled on a thread
// of its own per session; the UI thread takes each picture, already scaled to the size shown,
// at its own time. Pictures a camera sends several at once are spread out again by their
// timestamps, each held at most 200 ms (FramePacer.h), in a small bounded queue; a picture is
// dropped only when a newer one's time has come before it was taken (the viewer fell behind).
// Credentials come from the URL (Basic or Digest, percent-encoded);
// transport is RTP interleaved in the RTSP connection; audio tracks are never set up. The
// library's log goes nowhere. The decoding is done by the video module, loaded by the first Open
// (VideoModuleLoader.h); when it cannot be loaded, that session fails with the reason.
class TVideoStream : public QObject {
  Q_OBJECT
 public:
  // Whether url is for this class: rtsp:// or rtsps://, the scheme in any case.
  static bool Handles(const std::string& url);

  explicit TVideoStream(QObject* parent = nullptr);
  // Ends every session and waits for their threads (each is quick to end).
  ~TVideoStream() override;
  TVideoStream(const TVideoStream&) = delete;
  TVideoStream& operator=(const TVideoStream&) = delete;

  // Ends the session in hand and opens url in a new one; never blocks on the network. Throws
  // Error, naming the URL with its password masked, when url names no host or is rtsps://
  // (the RTSP client speaks no TLS and checks no certificate); url is held all the same, and
  // this session and each refresh fail (Failed) for that reason.
  void Open(const std::string& url);
  // Opens the last opened URL again unless its session is still running. Throws Error when
  // nothing has been opened yet.
  void Refresh();
  // Ends the session in hand, with a TEARDOWN when the connection allows; nothing more of it is
  // delivered.
  void Close();
  // Close for a session whose pictures stopped coming: it then fails (Failed, later on this
  // thread), saying that it ran out of time.
  void StopOverdue();
  // Whether a session is opening or playing (neither closed nor failed).
  bool Running() const { return running_; }
  // Whether the session in hand is running and has brought no picture yet (a video's first
  // picture waits for its first key frame).
  bool AwaitsFirstPicture() const { return running_ && !delivered_; }
  // The number of the session opened last, or of the Close since; what PictureReady and Failed
  // tell always belongs to it.
  std::uint64_t CurrentSession() const { return id_; }
  // The URL opened last.
  const std::string& Url() const { return url_; }

  // The size pictures are scaled to from now on (empty: the video's natural size); the session
  // goes on as it is.
  void SetShownSize(QSize size);
  // The newest picture whose time has come, at the size shown when it was made (older ones due
  // go unshown); null when none.
  QImage TakePicture();
  // The video's natural size, from the picture taken last; empty before the first one.
  QSize NaturalSize() const;
  // Encodes the picture taken last at its natural size as a JPEG, away from the UI thread;
  // done then runs on this thread with the bytes, or with nothing when there is no picture.
  // A later call or the object's end drops it unrun.
  void Snapshot(std::function<void(QByteArray jpeg)> done);

 signals:
  // A picture's time has come: it waits in TakePicture. Not raised again until it has been
  // taken.
  void PictureReady();
  // The session ended by itself (refused, unreachable, ended, undecodable); reason is for the
  // user and holds no password.
  void Failed(const QString& reason);

 private:
  // Open without the throw: a URL that cannot be opened fails as its session's end. Returns
  // why it cannot be opened, or empty.
  std::string OpenSession(const std::string& url);
  // Starts the session numbered id on the video module; throws Error when it cannot be loaded.
  void Start(std::uint64_t id);
  // Runs on this object's thread: the session numbered id queued pictures.
  void Deliver(std::uint64_t id);
  // Raises PictureReady when the oldest picture waiting is due, else waits for it.
  void ShowWhenDue();
  void Finish(std::uint64_t id, const QString& reason);
  // Forgets sessions whose threads have ended.
  void Prune();

  std::shared_ptr<SessionShared> shared_;  // the session in hand; null when none
  std::unique_ptr<VideoSession> thread_;
  std::vector<std::unique_ptr<VideoSession>> ending_;  // asked to stop, maybe not yet done
  std::uint64_t id_ = 0;
  std::string url_;
  QSize shown_;
  QSize natural_;
  bool running_ = false;
  bool delivered_ = false;                     // the session in hand has brought a picture
  bool raised_ = false;                        // PictureReady was raised and nothing taken since
  QTimer due_;                                 // for the next picture's time
  std::shared_ptr<const VideoPicture> taken_;  // the picture taken last, as decoded
  TWorker snapshots_;                          // last: its thread ends before the members above go
};
