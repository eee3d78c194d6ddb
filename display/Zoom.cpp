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

// size shrunk, proportions kept, so that it is at most bound on either side (0 where bound is).
QSize Within(QSize size, QSize bound) {
  const qint64 width = size.width(), height = size.height();
  const qint64 maxWidth = std::max(bound.width(), 0), maxHeight = std::max(bound.height(), 0);
  if (width <= maxWidth && height <= maxHeight) return size;
  // The side that overshoots the more sets the scale; the other follows, rounded down.
  if (width * maxHeight > height * maxWidth || height == 0) {
    return {static_cast<int>(maxWidth), static_cast<int>(height * maxWidth / width)};
  }
  return {static_cast<int>(width * maxHeight / height), static_cast<int>(maxHeight)};
}

}  // namespace

QSize ZoomedWindowSize(int level, QSize naturalSize, QSize available) {
  const ZoomLevel& row = kZoomLevels[level - 1];
  // A window larger than its screen shows no more of the picture, yet after each resize the
  // first paint of its backing store, and the X server's first read of it, touch every page:
  // at 4102 × 4113 that held the UI thread for tenths of a second on a busy machine.
  const QSize bound(std::min(limits::kZoomedPictureSide, available.width() - kExtraWidth),
                    std::min(limits::kZoomedPictureSide, available.height() - kExtraHeight));
  const QSize picture = Within({naturalSize.width() / row.divisor * row.multiplier,
                                naturalSize.height() / row.divisor * row.multiplier},
                               bound);
  return picture + QSize(kExtraWidth, kExtraHeight);
}

void ApplyZoomLevel(Viewer v) {
  std::uint8_t& SizeLv = v.state.SizeLv;
  ViewerWindow& window = v.window;
  // One step past either end is undone without resizing.
  if (SizeLv < kLowest) {
    SizeLv = kLowest;
    return;
  }
  if (SizeLv > kHighest) {
    SizeLv = kHighest;
    return;
  }
  window.ResizeWindow(
      ZoomedWindowSize(SizeLv, QSize(v.state.ImgW, v.state.ImgH), window.AvailableArea()));
  const ZoomLevel& row = kZoomLevels[SizeLv - 1];
  if (row.zoomOut != K) window.SetZoomOutEnabled(row.zoomOut == E);
  if (row.zoomIn != K) window.SetZoomInEnabled(row.zoomIn == E);
}

void ZoomIn(Viewer v) {
  ++v.state.SizeLv;
  ApplyZoomLevel(v);
}

void ZoomOut(Viewer v) {
  --v.state.SizeLv;
  ApplyZoomLevel(v);
}

}  // namespace display
