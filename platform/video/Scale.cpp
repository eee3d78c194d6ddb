/*
 * Converts and scales a decoded frame into a new QImage with libswscale. ScaleFrame works out the
 * input format and colour range, fetches a scaler that fits from the caller's cache, corrects its
 * range, then scales into the image's own memory.
 */
#include "platform/video/Scale.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The limited-range twin of a full-range ("J") format, which the scaler takes with its range
// set instead; the format itself when it has none.
AVPixelFormat WithoutFullRange(AVPixelFormat format, bool* fullRange) {
  *fullRange = true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      break;
  }
  // fullRange is still true here; ScaleFrame sees the format unchanged and takes the range from
  // the frame instead.
  return format;
}

}  // namespace

QImage ScaleFrame(const AVFrame& frame, QSize size, QImage::Format format, SwsContext** cache) {
  bool fullRange = false;
  const auto source = static_cast<AVPixelFormat>(frame.format);
  const AVPixelFormat input = WithoutFullRange(source, &fullRange);
  if (input == source) fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  if (!av_pix_fmt_desc_get(input) || size.isEmpty() || frame.width <= 0 || frame.height <= 0)
    return {};
  // BGRA is the byte order of Format_RGB32 on a little-endian machine.
  const AVPixelFormat output = format == QImage::Format_RGB888 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGRA;
  *cache = sws_getCachedContext(*cache, frame.width, frame.height, input, size.width(),
                                size.height(), output, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // The old scaler is gone by now and *cache is null, so the caller may still free it or call
  // again.
  if (!*cache) return {};
  int* table = nullptr;
  int* inverse = nullptr;
  int srcRange = 0;
  int dstRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  // The cached scaler is matched by sizes, formats and flags, not by range, so the range is
  // checked on every call. After a YUVJ420P frame (range 1), a limited-range YUV420P frame of the
  // same size gets the same scaler and must set it back to 0.
  if (sws_getColorspaceDetails(*cache, &inverse, &srcRange, &table, &dstRange, &brightness,
                               &contrast, &saturation) >= 0 &&
      srcRange != int(fullRange)) {
    sws_setColorspaceDetails(*cache, inverse, fullRange, table, dstRange, brightness, contrast,
                             saturation);
  }
  QImage image(size, format);
  if (image.isNull()) return {};
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
  sws_scale(*cache, frame.data, frame.linesize, 0, frame.height, planes, strides);
  return image;
}
