#pragma once

#include <cstdint>
#include <vector>

// What an RTP/JPEG picture's headers say of it.
struct RtpJpegPicture {
  int type = 0;  // 0 or 64: 4:2:2; 1 or 65: 4:2:0 (64 and up with restart markers)
  int quality = 0;
  int width = 0;
  int height = 0;
  int restartInterval = 0;
  // The quantization tables, 64 bytes each in zigzag order (two for a colour picture): sent
  // with the picture when quality is 128 or more, else made from the quality.
  std::vector<std::uint8_t> tables;
};

// The quantization tables for a quality of 1..99, luminance then chrominance.
std::vector<std::uint8_t> QualityTables(int quality);

// The JPEG headers that stand before the picture's scan data: SOI, DQT, SOF0, DRI when the
// picture has restart markers, the standard Huffman tables (DHT) and SOS.
std::vector<std::uint8_t> JpegHeaders(const RtpJpegPicture& picture);
