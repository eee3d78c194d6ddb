#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Per-pixel noise that gives PhotoLike content these bit rates at quality 85.
inline constexpr double kTypicalNoise = 0.04;  // about 0.7 bit per pixel, as webcams send
inline constexpr double kNoisyNoise = 0.17;    // about 2.2 bits per pixel

// One benchmark picture: photo-like content drawn here, baseline 4:2:0 quality 85 unless
// progressive.
struct BenchPicture {
  QString name;  // e.g. "1920x1080 typical"
  int width;
  int height;
  QByteArray jpeg;

  // Compressed bits per pixel.
  double BitsPerPixel() const { return jpeg.size() * 8.0 / (double(width) * height); }
};

// The set every ratio is measured on: 320 × 240, 1280 × 720, 1920 × 1080 and 3840 × 2160, each
// typical (about 0.7 bit per pixel) and noisy (about 2.2), and a progressive 1920 × 1080.
// Drawn once, on first use.
const std::vector<BenchPicture>& BenchPictures();
