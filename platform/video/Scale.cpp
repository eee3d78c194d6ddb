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

// Whether format is three planes of 8-bit samples, which can be halved plane by plane.
bool IsPlanar8BitYuv(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P ||
         format == AV_PIX_FMT_YUV444P;
}

// Rows of the halved planes start on a cache line, as the scaler reads them fastest.
constexpr int kRowAlignment = 64;

int AlignedStride(int width) {
  return (width + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

}  // namespace

FrameScaler::~FrameScaler() {
  sws_freeContext(context_);
}

FrameScaler::Planes FrameScaler::Halve(const Planes& source, int planeCount, int chromaShiftX,
                                       int chromaShiftY, std::vector<uint8_t>& buffer) {
  Planes halved;
  halved.width = source.width / 2;
  halved.height = source.height / 2;
  int widths[3] = {};
  int heights[3] = {};
  size_t offsets[3] = {};
  size_t total = 0;
  for (int plane = 0; plane < planeCount; ++plane) {
    widths[plane] = plane == 0 ? halved.width : halved.width >> chromaShiftX;
    heights[plane] = plane == 0 ? halved.height : halved.height >> chromaShiftY;
    halved.strides[plane] = AlignedStride(widths[plane]);
    offsets[plane] = total;
    total += size_t(halved.strides[plane]) * size_t(heights[plane]);
  }
  buffer.resize(total + kRowAlignment);
  // Aligned within the buffer, whatever the allocator gave.
  const auto base = reinterpret_cast<uintptr_t>(buffer.data());
  const size_t skip = (kRowAlignment - base % kRowAlignment) % kRowAlignment;
  for (int plane = 0; plane < planeCount; ++plane) {
    uint8_t* out = buffer.data() + skip + offsets[plane];
    halved.data[plane] = out;
    const int stride = source.strides[plane];
    for (int y = 0; y < heights[plane]; ++y) {
      const uint8_t* top = source.data[plane] + ptrdiff_t(2 * y) * stride;
      const uint8_t* bottom = top + stride;
      uint8_t* row = out + ptrdiff_t(y) * halved.strides[plane];
      for (int x = 0; x < widths[plane]; ++x) {
        row[x] =
            uint8_t((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
      }
    }
  }
  return halved;
}

QImage FrameScaler::Scale(const AVFrame& frame, QSize size, QImage::Format format) {
  bool fullRange = false;
  const auto source = static_cast<AVPixelFormat>(frame.format);
  const AVPixelFormat input = WithoutFullRange(source, &fullRange);
  if (input == source) fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(input);
  if (!descriptor || size.isEmpty() || frame.width <= 0 || frame.height <= 0) return {};

  Planes planes;
  for (int plane = 0; plane < 4; ++plane) {
    planes.data[plane] = frame.data[plane];
    planes.strides[plane] = frame.linesize[plane];
  }
  planes.width = frame.width;
  planes.height = frame.height;
  // A picture shown at half its size or less is first halved, as often as that still leaves at
  // least the size shown, averaging 2 × 2 blocks: far cheaper than the scaler's filter over the
  // whole picture, and as smooth. Only while every plane halves evenly, so that no sample moves.
  if (IsPlanar8BitYuv(input)) {
    const int alignX = 2 << descriptor->log2_chroma_w;
    const int alignY = 2 << descriptor->log2_chroma_h;
    int next = 0;
    while (planes.width / 2 >= size.width() && planes.height / 2 >= size.height() &&
           planes.width % alignX == 0 && planes.height % alignY == 0) {
      planes =
          Halve(planes, 3, descriptor->log2_chroma_w, descriptor->log2_chroma_h, halved_[next]);
      next ^= 1;
    }
  }

  const AVPixelFormat output = format == QImage::Format_RGB888 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGRA;
  context_ = sws_getCachedContext(context_, planes.width, planes.height, input, size.width(),
                                  size.height(), output, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!context_) return {};
  int* table = nullptr;
  int* inverse = nullptr;
  int srcRange = 0;
  int dstRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  if (sws_getColorspaceDetails(context_, &inverse, &srcRange, &table, &dstRange, &brightness,
                               &contrast, &saturation) >= 0 &&
      srcRange != int(fullRange)) {
    sws_setColorspaceDetails(context_, inverse, fullRange, table, dstRange, brightness, contrast,
                             saturation);
  }
  QImage image(size, format);
  if (image.isNull()) return {};
  uint8_t* out[4] = {image.bits(), nullptr, nullptr, nullptr};
  int outStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
  sws_scale(context_, planes.data, planes.strides, 0, planes.height, out, outStrides);
  return image;
}
