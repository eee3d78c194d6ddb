#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

struct AVFrame;

// A decoded picture as the decoder left it, shared without copying its pixels.
class VideoFrame {
 public:
  // Takes a new reference to frame's buffers.
  explicit VideoFrame(const AVFrame& frame);
  ~VideoFrame();
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  QSize Size() const;
  // The picture converted to RGB at its natural size; null when out of memory.
  QImage ToImage() const;

 private:
  AVFrame* frame_;
};

// image as a JPEG file's bytes at good quality; empty for a null image. Throws Error when the
// encoder fails.
QByteArray EncodeJpeg(const QImage& image);
