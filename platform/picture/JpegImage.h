#pragma once

#include <QByteArray>
#include <QImage>
#include <stop_token>
#include <string>

#include "platform/Limits.h"

// A JPEG picture over libjpeg: load (read and parse the header), then decode.
// Every failure is thrown as Error; no input makes the process exit or abort.
class TJPEGImage {
 public:
  // Most blocks of coefficients all the scans of one picture may visit together. A progressive
  // picture of the largest size in full colour with a usual progression visits about 20
  // million; repeating cheap scans over a huge claimed size would visit billions.
  static constexpr long long kMaxScanBlocks = limits::kPicturePixels / 64 * 3 * 6;

  // Reads the whole file (see ReadPictureFile) and parses its header. Throws for an empty name,
  // a file that cannot be opened or is no regular file or is too large, data that does not
  // start as a JPEG or that ends before the image data.
  void LoadFromFile(const std::string& path);

  // Same as LoadFromFile on bytes already in memory; the bytes are kept (shared, not copied).
  void LoadFromBytes(const QByteArray& bytes);

  // Natural size from the header; 0 before a successful load.
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The compressed bytes of the last load (empty before one).
  const QByteArray& Bytes() const { return bytes_; }

  // Whether even the costliest decode these headers allow, however many scans the data holds,
  // is short enough to wait for while the user is waiting: a full-HD picture in one scan, or a
  // small one in many. True before a load.
  bool DecodesQuickly() const;

  // The DCT scale denominator (8, 4, 2 or 1) whose decode is the smallest still at least
  // shown in both dimensions; 1 when shown is larger than half the natural size or empty.
  int DenominatorFor(QSize shown) const;

  // The size Decode(denominator) gives: the natural size divided, rounded up.
  QSize ScaledSize(int denominator) const;

  // Decodes the whole picture, scaled in the DCT by 1/denominator (1, 2, 4 or 8), into
  // an image Qt paints without conversion. Throws for a zero-length file or a corrupt header,
  // for scans that would cost more than kMaxScanBlocks, and when stop is requested; data cut
  // short inside the compressed part decodes with the missing part filled in.
  // `reuse` may hold a previous result of the same size, whose pixel buffer is then reused.
  QImage Decode(int denominator = 1, QImage reuse = QImage(), std::stop_token stop = {}) const;

 private:
  QByteArray bytes_;
  int width_ = 0;
  int height_ = 0;
  long long blocksPerPass_ = 0;  // blocks of coefficients in all components together
  bool multipleScans_ = false;
};
