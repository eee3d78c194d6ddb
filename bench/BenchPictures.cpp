#include "bench/BenchPictures.h"

#include "tests/support/JpegMaker.h"

namespace {

// Per-pixel noise that gives PhotoLike content these bit rates at quality 85.
constexpr double kTypicalNoise = 0.04;  // about 0.7 bit per pixel
constexpr double kNoisyNoise = 0.17;    // about 2.2 bits per pixel

BenchPicture Draw(int width, int height, bool noisy, bool progressive) {
  const QString kind = progressive ? "progressive" : noisy ? "noisy" : "typical";
  const QImage picture = PhotoLike(width, height, noisy ? kNoisyNoise : kTypicalNoise, 17);
  return {QStringLiteral("%1x%2 %3").arg(width).arg(height).arg(kind), width, height,
          MakeJpeg(picture, 85, progressive)};
}

}  // namespace

const std::vector<BenchPicture>& BenchPictures() {
  static const std::vector<BenchPicture> pictures = [] {
    std::vector<BenchPicture> drawn;
    for (const auto& [width, height] :
         {std::pair{320, 240}, {1280, 720}, {1920, 1080}, {3840, 2160}}) {
      drawn.push_back(Draw(width, height, false, false));
      drawn.push_back(Draw(width, height, true, false));
    }
    drawn.push_back(Draw(1920, 1080, false, true));
    return drawn;
  }();
  return pictures;
}
