#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The video codecs the viewer takes from RTP.
enum class VideoCodec { kNone, kH264, kH265, kJpeg };

// The first video track of a session description, as far as receiving it needs.
struct VideoTrack {
  bool found = false;
  int payloadType = -1;
  std::string encoding;  // the rtpmap's name in upper case ("H264"), "JPEG" for type 26
  VideoCodec codec = VideoCodec::kNone;
  int clockRate = 90000;
  std::map<std::string, std::string> format;  // the fmtp's parameters, names in lower case
  // The parameter sets the description carries (VPS, SPS, PPS for H.265; SPS, PPS for H.264),
  // each a NAL unit without start code.
  std::vector<std::vector<std::uint8_t>> parameterSets;
  std::string control;         // the track's URL for SETUP
  std::string sessionControl;  // the session's URL for PLAY
};

// The first video track of sdp, its controls resolved against base (the reply's Content-Base
// or the URL described); found is false when there is none.
VideoTrack ReadSdp(std::string_view sdp, const std::string& base);
