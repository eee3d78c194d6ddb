#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/video/RtspAuth.h"
#include "platform/video/RtspReply.h"
#include "platform/video/RtspSocket.h"
#include "platform/video/RtspUrl.h"
#include "platform/video/Sdp.h"

// The control side of one RTSP session: OPTIONS, DESCRIBE, SETUP of the first video track with
// RTP interleaved in the connection (no audio), PLAY, a keep-alive within the session's
// timeout, and a TEARDOWN at its end, within limits::kVideoTeardown. Redirects at OPTIONS and
// DESCRIBE follow the network policy of every download: at most its maxRedirects, each hop rtsp://
// (no rtsps://, no other scheme), never to a URL seen before in the chain; the URL's credentials
// (Basic or Digest, only when asked) go only to its own host and port. Every reply is held to
// the limits of platform/Limits.h. Failures are thrown as Error, in words for the user (they may
// quote the URL); a stop request ends any wait with StopRequested.
class RtspClient {
 public:
  RtspClient(const std::string& url, std::stop_token stop);
  // Sends the TEARDOWN when a session was set up, waiting for its answer at most the grace.
  ~RtspClient();
  RtspClient(const RtspClient&) = delete;
  RtspClient& operator=(const RtspClient&) = delete;

  // Connects, describes the stream and plays its first video track, which it returns.
  VideoTrack Play();
  // Waits for the video track's next RTP packet, keeping the session alive meanwhile. Throws
  // Error when the camera ends the stream, the connection breaks or nothing comes for
  // limits::kVideoSilence.
  const std::string& NextPacket();

 private:
  using Clock = std::chrono::steady_clock;

  // Connects to url's host and asks for its description; the reply, or a redirect's.
  RtspMessage Describe(const RtspUrl& url);
  // Sends a request; its CSeq.
  int Send(const std::string& method, const std::string& uri, const std::string& headers,
           Clock::time_point deadline);
  // Sends a request and waits for its reply, answering the camera's challenge with the URL's
  // credentials when they may go to this host.
  RtspMessage Request(const std::string& method, const std::string& uri,
                      const std::string& headers = {});
  RtspMessage Await(int sequence, Clock::time_point deadline);
  // Reads what has arrived into reader_ by deadline; false when nothing came in time.
  bool Fill(Clock::time_point deadline);
  void KeepAlive();

  std::string url_;
  RtspUrl start_;
  RtspUrl here_;  // where the connection leads
  RtspSocket socket_;
  RtspReader reader_;
  RtspMessage message_;
  InterleavedPacket packet_;
  std::optional<RtspAuth> auth_;  // while the connection leads to the URL's own host and port
  int sequence_ = 0;
  std::string session_;
  std::string playUri_;
  bool getParameter_ = false;  // the camera takes GET_PARAMETER as a keep-alive
  std::chrono::seconds keepAliveEvery_{30};
  Clock::time_point nextKeepAlive_;
  Clock::time_point lastArrival_;
  std::optional<Clock::time_point> pendingSince_;
  int rtpChannel_ = 0;
  int rtcpChannel_ = 1;
};
