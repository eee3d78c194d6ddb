/*
 * Keeps a decoded frame alive through its own reference and converts it to RGB only on request.
 */
#include "platform/video/VideoFrame.h"

#include <new>

#include "platform/video/Scale.h"

extern "C" {
#include <libavutil/frame.h>
}

VideoFrame::VideoFrame(const AVFrame& frame) : frame_(av_frame_clone(&frame)) {
  // Throwing here lets the other methods use frame_ unchecked.
  if (!frame_) throw std::bad_alloc();
}

VideoFrame::~VideoFrame() {
  av_frame_free(&frame_);
}

QSize VideoFrame::Size() const {
  return QSize(frame_->width, frame_->height);
}

QImage VideoFrame::ToImage() const {
  FrameScaler scaler;
  return scaler.Scale(*frame_, Size(), QImage::Format_RGB888);
}
