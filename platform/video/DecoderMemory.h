#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/video/Sdp.h"

// What decoding a stream takes, as its sequence parameter set declares it.
struct DecoderNeeds {
  int width = 0;
  int height = 0;
  int frames = 0;          // pictures held at once: those kept for reference, and the one decoded
  std::int64_t bytes = 0;  // all of them together
};

// What an H.264 or H.265 sequence parameter set (a NAL unit with its header, without start
// code) declares; nullopt when it cannot be read.
std::optional<DecoderNeeds> ReadDecoderNeeds(VideoCodec codec, const std::uint8_t* unit,
                                             std::size_t size);

// Why a stream with these needs is refused (too many pixels, or more memory than
// limits::kVideoDecoderBytes), in words for the user; empty when it is not.
std::string DecoderRefusal(const DecoderNeeds& needs);
