#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/video/VideoModule.h"

// One RTSP session through FFmpeg (see VideoSession).
class SessionThread : public VideoSession {
 public:
  SessionThread(std::string url, std::shared_ptr<SessionShared> shared);
  // Asks the session to end and waits for it.
  ~SessionThread() override = default;
  void RequestStop() override { thread_.request_stop(); }
  bool Done() const override { return shared_->done; }

 private:
  std::shared_ptr<SessionShared> shared_;
  std::jthread thread_;  // last: it starts after, and ends before, what it uses
};
