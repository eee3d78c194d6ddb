#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/video/RtpJpeg.h"
#include "platform/video/Sdp.h"

// One picture's bytes as the decoder takes them: an H.264 or H.265 access unit in Annex B form
// (each NAL unit after a start code), or a whole JPEG file.
struct AccessUnit {
  std::vector<std::uint8_t> bytes;
  std::uint32_t timestamp = 0;  // the RTP timestamp of its packets
  // The sequence parameter sets it holds (NAL units without start code), for the decoder's
  // memory to be judged before it decodes them.
  std::vector<std::vector<std::uint8_t>> sequenceParameterSets;
};

// Gathers one RTP stream's packets into pictures: H.264 (single NAL units, STAP-A, FU-A), H.265
// (single, aggregation and fragmentation units) and JPEG (headers rebuilt from the RTP/JPEG
// header). A picture is complete at its marker bit or when the next one's first packet comes.
// A picture that lost a packet is dropped; one that grows beyond maxBytes ends the stream.
class RtpGatherer {
 public:
  // parameterSets (from the session description) go before the first picture.
  RtpGatherer(VideoCodec codec, int payloadType, std::size_t maxBytes,
              const std::vector<std::vector<std::uint8_t>>& parameterSets = {});

  // Takes one RTP packet; pictures it completes are appended to done. Throws Error (for the
  // user) when a picture grows beyond maxBytes; anything else malformed is dropped.
  void Take(const std::uint8_t* packet, std::size_t size, std::vector<AccessUnit>& done);

 private:
  void Payload(const std::uint8_t* data, std::size_t size);
  void H264(const std::uint8_t* data, std::size_t size);
  void H265(const std::uint8_t* data, std::size_t size);
  void Jpeg(const std::uint8_t* data, std::size_t size);
  // Appends a NAL unit after a start code.
  void Unit(const std::uint8_t* data, std::size_t size);
  void Append(const std::uint8_t* data, std::size_t size);
  void Complete(std::vector<AccessUnit>& done);
  void Drop();

  VideoCodec codec_;
  int payloadType_;
  std::size_t maxBytes_;
  AccessUnit picture_;
  bool started_ = false;  // picture_ has had a packet
  bool broken_ = false;   // picture_ lost a packet: it is dropped when complete
  bool inUnit_ = false;   // a fragmented NAL unit is under way
  bool haveSequence_ = false;
  std::uint16_t nextSequence_ = 0;
  std::vector<std::vector<std::uint8_t>> firstUnits_;  // parameter sets for the first picture
  RtpJpegPicture jpeg_;
  std::size_t unitStart_ = 0;  // where the fragmented unit under way began in picture_.bytes
};
