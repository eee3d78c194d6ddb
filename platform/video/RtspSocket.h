#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Error.h"

// Thrown by a wait that a stop request ended.
struct StopRequested {};

// Thrown by Receive when the camera closed the connection: the stream has ended.
class ConnectionClosed : public Error {
 public:
  ConnectionClosed() : Error("配信が終わりました") {}
};

// One TCP connection to a camera, every wait bounded by a deadline and ended at once by a stop
// request: the name lookup runs on a thread of its own that nobody waits for (its answer is
// dropped when it comes too late), connecting and every read and write are non-blocking and
// polled together with the stop. Failures are thrown as Error, in words for the user.
class RtspSocket {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RtspSocket(std::stop_token stop);
  ~RtspSocket();
  RtspSocket(const RtspSocket&) = delete;
  RtspSocket& operator=(const RtspSocket&) = delete;

  // Looks host up and connects to its port, each within limits::kVideoSilence; a connection already
  // made is closed first.
  void Connect(const std::string& host, int port);
  // Sends all of bytes by deadline.
  void Send(std::string_view bytes, Clock::time_point deadline);
  // Waits by deadline for bytes and reads what has come, at most size; 0 when the deadline
  // passed first. Throws ConnectionClosed when the camera closed the connection, Error when it
  // broke.
  std::size_t Receive(char* buffer, std::size_t size, Clock::time_point deadline);
  // From now on a stop request no longer ends a wait (the TEARDOWN's grace is bounded by its
  // deadlines alone).
  void IgnoreStop() { ignoreStop_ = true; }
  bool Connected() const { return fd_ >= 0; }

 private:
  // Waits for events on the connection by deadline; false when it passed.
  bool Wait(short events, Clock::time_point deadline);
  void Close();

  struct Descriptor {
    int fd = -1;
    ~Descriptor();
  };

  std::stop_token stop_;
  Descriptor wake_;                                   // readable once a stop was requested
  std::stop_callback<std::function<void()>> onStop_;  // after wake_: it ends before wake_ is closed
  int fd_ = -1;
  bool ignoreStop_ = false;
};
