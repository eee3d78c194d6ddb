#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

// Turns a stream's decoded frames into pictures of the size shown, keeping its scaler and
// buffers from one frame to the next.
class FrameScaler {
 public:
  FrameScaler() = default;
  ~FrameScaler();
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;

  // frame from the decoder's format at size in format (Format_RGB32 or Format_RGB888). Null
  // when the frame's format is unknown or memory runs out.
  QImage Scale(const AVFrame& frame, QSize size, QImage::Format format);

 private:
  // A picture's planes as the scaler reads them.
  struct Planes {
    const uint8_t* data[4] = {};
    int strides[4] = {};
    int width = 0;
    int height = 0;
  };
  // source halved by averaging each 2 × 2 block of every plane, into buffer.
  static Planes Halve(const Planes& source, int planeCount, int chromaShiftX, int chromaShiftY,
                      std::vector<uint8_t>& buffer);

  SwsContext* context_ = nullptr;
  std::vector<uint8_t> halved_[2];
};
