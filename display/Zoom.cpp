#include "display/Zoom.h"

#include <algorithm>
#include <iterator>

#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace display {
namespace {

enum class ButtonState { Keep, Enable, Disable };

// One zoom level: picture size = natural size div divisor × multiplier.
struct ZoomLevel {
  int divisor;
  int multiplier;
  ButtonState zoomOut;  // SBtn
  ButtonState zoomIn;   // LBtn
};

constexpr ButtonState K = ButtonState::Keep;
constexpr ButtonState E = ButtonState::Enable;
constexpr ButtonState D = ButtonState::Disable;

constexpr ZoomLevel kZoomLevels[] = {
    {4, 1, D, K},  {3, 1, E, K},   {12, 5, E, K}, {2, 1, K, K}, {12, 7, K, K},
    {12, 8, K, K}, {12, 10, K, K}, {1, 1, K, K},  {3, 4, K, E}, {1, 2, K, D},
};
constexpr int kLowest = 1;
constexpr int kHighest = static_cast<int>(std::size(kZoomLevels));

// Extra outer size: the sizing frame on both sides, and the toolbar above the picture.
constexpr int kExtraWidth = 2 * kFrame;
constexpr int kExtraHeight = 2 * kFrame + kToolBarHeight;

// size shrunk, proportions kept, so that neither side exceeds kMaxZoomedPictureSide.
QSize WithinMaximum(QSize size) {
  const qint64 longer = std::max(size.width(), size.height());
  if (longer <= kMaxZoomedPictureSide) return size;
  return {static_cast<int>(size.width() * qint64{kMaxZoomedPictureSide} / longer),
          static_cast<int>(size.height() * qint64{kMaxZoomedPictureSide} / longer)};
}

}  // namespace

QSize ZoomedWindowSize(int level, QSize naturalSize) {
  const ZoomLevel& row = kZoomLevels[level - 1];
  const QSize picture = WithinMaximum({naturalSize.width() / row.divisor * row.multiplier,
                                       naturalSize.height() / row.divisor * row.multiplier});
  return picture + QSize(kExtraWidth, kExtraHeight);
}

void ApplyZoomLevel(ViewerWindow& window) {
  // One step past either end is undone without resizing.
  if (SizeLv < kLowest) {
    SizeLv = kLowest;
    return;
  }
  if (SizeLv > kHighest) {
    SizeLv = kHighest;
    return;
  }
  window.ResizeWindow(ZoomedWindowSize(SizeLv, QSize(ImgW, ImgH)));
  const ZoomLevel& row = kZoomLevels[SizeLv - 1];
  if (row.zoomOut != K) window.SetZoomOutEnabled(row.zoomOut == E);
  if (row.zoomIn != K) window.SetZoomInEnabled(row.zoomIn == E);
}

void ZoomIn(ViewerWindow& window) {
  ++SizeLv;
  ApplyZoomLevel(window);
}

void ZoomOut(ViewerWindow& window) {
  --SizeLv;
  ApplyZoomLevel(window);
}

}  // namespace display
