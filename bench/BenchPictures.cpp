/*
 * Draws the benchmark pictures in memory with the test JPEG maker and keeps them for the life of
 * the process.
 */
#include "bench/BenchPictures.h"

#include "tests/support/JpegMaker.h"

namespace {

BenchPicture Draw(int width, int height, bool noisy, bool progressive) {
  // progressive wins over noisy in the label, though noisy still picks the noise level.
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
      // Four sizes give eight baseline pictures; the progressive one after the loop makes nine.
      drawn.push_back(Draw(width, height, false, false));
      drawn.push_back(Draw(width, height, true, false));
    }
    drawn.push_back(Draw(1920, 1080, false, true));
    return drawn;
  }();
  return pictures;
}
