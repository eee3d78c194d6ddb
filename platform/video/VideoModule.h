#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/video/PictureQueue.h"

// What the program and its video module share. The module holds everything that uses FFmpeg
// and is loaded only when a live video is first shown (VideoModuleLoader.h), so that a program
// watching HTTP cameras never maps FFmpeg's libraries. Both sides are built together from this
// header, with the same compiler and the same Qt.

// The version of this header: a module built with another one is refused. Raise it with any
// change to the classes below.
inline constexpr int kVideoModuleAbi = 3;

// The module's one exported function (see VideoModuleEntry): writes the module's version to
// *abi and returns its sessions, which live as long as the process.
inline constexpr const char* kVideoModuleEntry = "nanomiru_video_module";
class VideoSessions;
using VideoModuleEntryFunction = VideoSessions* (*)(int* abi);

// A decoded picture, kept for a snapshot without copying its pixels.
class VideoPicture {
 public:
  virtual ~VideoPicture() = default;
  // The picture converted to RGB at its natural size; null when out of memory.
  virtual QImage ToImage() const = 0;
};

// What one session's thread and the object that started it share.
struct SessionShared {
  std::mutex mutex;
  // Guarded by mutex:
  QSize shown;             // the size to scale to; empty: the natural size
  PictureQueue pictures;   // scaled pictures waiting for their time, not taken yet
  bool announced = false;  // announce ran, and the queue has not been seen empty since
  // Set before the thread starts, run on it:
  std::function<void()> announce;                    // a picture was queued and none announced
  std::function<void(const std::string&)> finished;  // the session ended by itself, and why
  std::atomic<bool> done = false;                    // the thread has nothing more to do
};

// One RTSP session on a thread of its own: connect, set up the video, play, decode each picture,
// scale it to the size shown and queue it with the time it is to be shown (FramePacer.h), until
// stopped or failed. Its end asks the session to stop and
// waits for it; stopping ends it soon, with a TEARDOWN when the connection allows.
class VideoSession {
 public:
  virtual ~VideoSession() = default;
  virtual void RequestStop() = 0;
  // Whether the thread has nothing more to do.
  virtual bool Done() const = 0;
};

// The module's sessions.
class VideoSessions {
 public:
  // Starts a session of url on its own thread, telling what it has through shared. The reason
  // given to shared->finished may hold the URL's password: the caller masks it.
  virtual std::unique_ptr<VideoSession> Start(const std::string& url,
                                              std::shared_ptr<SessionShared> shared) = 0;

 protected:
  ~VideoSessions() = default;
};
