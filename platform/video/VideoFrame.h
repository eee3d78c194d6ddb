#pragma once

#include <QImage>
#include <QSize>

#include "platform/video/VideoModule.h"

struct AVFrame;

// A decoded picture as the decoder left it, shared without copying its pixels.
class VideoFrame : public VideoPicture {
 public:
  // Takes a new reference to frame's buffers.
  explicit VideoFrame(const AVFrame& frame);
  ~VideoFrame() override;
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  QSize Size() const;
  QImage ToImage() const override;

 private:
  AVFrame* frame_;
};
