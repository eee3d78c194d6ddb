#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/video/VideoFrame.h"

// What one session's thread and the object that started it share.
struct SessionShared {
  std::mutex mutex;
  // Guarded by mutex:
  QSize shown;                              // the size to scale to; empty: the natural size
  QImage picture;                           // the newest scaled picture not taken yet
  bool announced = false;                   // announce ran for picture, which is not taken yet
  QSize natural;                            // of the newest decoded picture
  std::shared_ptr<const VideoFrame> frame;  // the newest decoded picture, for snapshots
  // Set before the thread starts, run on it:
  std::function<void()> announce;                    // a picture waits and none was announced
  std::function<void(const std::string&)> finished;  // the session ended by itself, and why
  std::atomic<bool> done = false;                    // the thread has nothing more to do
};

// One RTSP session on a thread of its own: connect, set up the video, play, decode each picture
// and scale it to the size shown, until stopped or failed. Stopping ends it soon, with a
// TEARDOWN when the connection allows.
class SessionThread {
 public:
  SessionThread(std::string url, std::shared_ptr<SessionShared> shared);
  // Asks the session to end and waits for it.
  ~SessionThread() = default;
  void RequestStop() { thread_.request_stop(); }
  bool Done() const { return shared_->done; }

 private:
  std::shared_ptr<SessionShared> shared_;
  std::jthread thread_;  // last: it starts after, and ends before, what it uses
};
