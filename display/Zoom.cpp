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

// The picture area at level, exactly as the level's factor makes it.
QSize ExactPicture(int level, QSize naturalSize) {
  const ZoomLevel& row = kZoomLevels[level - 1];
  return {naturalSize.width() / row.divisor * row.multiplier,
          naturalSize.height() / row.divisor * row.multiplier};
}

// The largest picture area a window on a screen of available may have.
QSize PictureBound(QSize available) {
  // A window larger than its screen shows no more of the picture, yet after each resize the
  // first paint of its backing store, and the X server's first read of it, touch every page:
  // at 4102 × 4113 that held the UI thread for tenths of a second on a busy machine.
  return {std::min(limits::kZoomedPictureSide, available.width() - kExtraWidth),
          std::min(limits::kZoomedPictureSide, available.height() - kExtraHeight)};
}

}  // namespace

bool IsZoomLevel(int level) {
  return level >= kLowest && level <= kHighest;
}

QSize ZoomedWindowSize(int level, QSize naturalSize, QSize available) {
  return Within(ExactPicture(level, naturalSize), PictureBound(available)) +
         QSize(kExtraWidth, kExtraHeight);
}

int HighestFittingLevel(QSize naturalSize, QSize available) {
  const QSize bound = PictureBound(available);
  for (int level = kHighest; level > kLowest; --level) {
    const QSize picture = ExactPicture(level, naturalSize);
    if (picture.width() <= bound.width() && picture.height() <= bound.height()) return level;
  }
  return kLowest;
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
  const QSize natural(v.state.ImgW, v.state.ImgH), available = window.AvailableArea();
  // Every level above the highest that fits would make the same capped window, so a zoom out
  // from there would change nothing: those levels are not used on this screen.
  const int highest = HighestFittingLevel(natural, available);
  if (SizeLv > highest) SizeLv = static_cast<std::uint8_t>(highest);
  window.ResizeWindow(ZoomedWindowSize(SizeLv, natural, available));
  const ZoomLevel& row = kZoomLevels[SizeLv - 1];
  if (row.zoomOut != K) window.SetZoomOutEnabled(row.zoomOut == E);
  if (highest < kHighest) {
    window.SetZoomInEnabled(SizeLv < highest);
  } else if (row.zoomIn != K) {
    window.SetZoomInEnabled(row.zoomIn == E);
  }
}

void FollowPictureSize(Viewer v) {
  const QSize natural = v.window.PictureNaturalSize();
  if (natural.isEmpty() || natural == QSize(v.state.ImgW, v.state.ImgH)) return;
  v.state.ImgW = natural.width();
  v.state.ImgH = natural.height();
  ApplyZoomLevel(v);
}

void ZoomIn(Viewer v) {
  // At the highest level that fits, a step up is undone without resizing, as one past the end.
  const QSize natural(v.state.ImgW, v.state.ImgH);
  if (v.state.SizeLv == HighestFittingLevel(natural, v.window.AvailableArea())) return;
  ++v.state.SizeLv;
  ApplyZoomLevel(v);
}

void ZoomOut(Viewer v) {
  --v.state.SizeLv;
  ApplyZoomLevel(v);
}

}  // namespace display
