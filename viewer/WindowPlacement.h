#pragma once

#include <QRect>
#include <vector>

// Where viewer windows go on the screen. Pure: rectangles in screen coordinates, outer frames.

// window moved the least to lie inside available; a side longer than available's starts at
// available's edge.
QRect MovedInside(const QRect& window, const QRect& available);

// True when place overlaps any of windows (windows that only touch do not overlap).
bool OverlapsAny(const QRect& place, const std::vector<QRect>& windows);

// Where a new window of size goes beside opener: to its right, else below it, else to its left
// (each moved along the opener's side as far as needed to lie inside available), the first of
// these that lies inside available and overlaps none of windows (the open viewer windows,
// opener among them); else the free place inside available nearest to opener; when there is
// none, to the opener's right moved inside available.
QRect PlaceBeside(const QRect& opener, QSize size, const QRect& available,
                  const std::vector<QRect>& windows);
