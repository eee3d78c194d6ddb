/*
 * Picks a spot for a new window by going from preferred places to a wider search. PlaceBeside
 * tries three spots touching the opener, then has NearestFreePlace test corners formed from the
 * area and the listed windows, and last settles for a clamped spot that may overlap. Free judges
 * every candidate except that last one. Nothing is kept between calls.
 */
#include "viewer/WindowPlacement.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// The outer max lets the near edge win when the length does not fit: in an area 0 to 1000, start
// 900 with length 300 gives 700, but with length 1200 gives 0, not -200.
int MovedInside(int start, int length, int areaStart, int areaLength) {
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

bool Free(const QRect& place, const QRect& available, const std::vector<QRect>& windows) {
  return available.contains(place) && !OverlapsAny(place, windows);
}

// Squared distance between the centres, in the units of the rectangles.
long long Distance(const QRect& a, const QRect& b) {
  // Widened before squaring: 50000 squared already exceeds a 32-bit int.
  const long long dx = a.center().x() - b.center().x();
  const long long dy = a.center().y() - b.center().y();
  return dx * dx + dy * dy;
}

// The free place nearest to opener. A free place slid left and up until something stops it
// starts at the area's edge or at a window's far edge, so those corners are all there is to try.
std::optional<QRect> NearestFreePlace(const QRect& opener, QSize size, const QRect& available,
                                      const std::vector<QRect>& windows) {
  std::vector<int> lefts{available.left()};
  std::vector<int> tops{available.top()};
  for (const QRect& window : windows) {
    // QRect::right() is left + width - 1, so a window at 0 of width 100 yields 100.
    lefts.push_back(window.right() + 1);
    tops.push_back(window.bottom() + 1);
  }
  std::optional<QRect> nearest;
  long long nearestDistance = std::numeric_limits<long long>::max();
  for (const int left : lefts) {
    for (const int top : tops) {
      const QRect place(QPoint(left, top), size);
      if (!Free(place, available, windows)) continue;
      const long long distance = Distance(place, opener);
      // Strictly less, so the earliest candidate wins a tie.
      if (distance < nearestDistance) {
        nearest = place;
        nearestDistance = distance;
      }
    }
  }
  return nearest;
}

}  // namespace

QRect MovedInside(const QRect& window, const QRect& available) {
  return QRect(MovedInside(window.left(), window.width(), available.left(), available.width()),
               MovedInside(window.top(), window.height(), available.top(), available.height()),
               window.width(), window.height());
}

bool OverlapsAny(const QRect& place, const std::vector<QRect>& windows) {
  return std::any_of(windows.begin(), windows.end(),
                     [&place](const QRect& window) { return window.intersects(place); });
}

QRect PlaceBeside(const QRect& opener, QSize size, const QRect& available,
                  const std::vector<QRect>& windows) {
  // Only the shared side is clamped; without room across it, Free rejects the place.
  const int alongTop =
      MovedInside(opener.top(), size.height(), available.top(), available.height());
  const int alongLeft =
      MovedInside(opener.left(), size.width(), available.left(), available.width());
  const QRect right(QPoint(opener.right() + 1, alongTop), size);
  const QRect beside[] = {
      right,
      QRect(QPoint(alongLeft, opener.bottom() + 1), size),
      QRect(QPoint(opener.left() - size.width(), alongTop), size),
  };
  for (const QRect& place : beside) {
    if (Free(place, available, windows)) return place;
  }
  // The search avoids the opener only because windows includes it.
  return NearestFreePlace(opener, size, available, windows).value_or(MovedInside(right, available));
}
