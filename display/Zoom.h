#pragma once

#include <QSize>

#include "platform/Limits.h"
#include "state/ViewerState.h"

// The window sized from the picture's natural size by the zoom level `SizeLv`. Every operation
// runs on the UI thread and acts on the window only through ViewerWindow.
namespace display {

// Whether level is one of the zoom levels, 1..10.
bool IsZoomLevel(int level);

// The window's outer size at zoom level 1..10 for a picture of naturalSize on a screen whose
// available area is `available`: the scaled picture (integer division before multiplication),
// plus the frame and the toolbar. When that would exceed the available area, or a side of the
// picture limits::kZoomedPictureSide, the picture is shrunk with its proportions kept until it
// fits.
QSize ZoomedWindowSize(int level, QSize naturalSize, QSize available);
// The highest zoom level whose window for a picture of naturalSize is exact (not shrunk) on a
// screen whose available area is `available`; 1 when no level is.
int HighestFittingLevel(QSize naturalSize, QSize available);
// Sizes the window for `SizeLv` on the screen it is on and switches the zoom buttons at the
// ends of the range; one step past either end is undone without resizing. A level above the
// highest that fits is brought down to it, and zoom in is disabled there as at level 10.
void ApplyZoomLevel(Viewer v);
// The picture shown came at another natural size than `ImgW` × `ImgH` (a camera that changed
// its resolution): the window takes the new proportions at the zoom level, as after a new
// channel's size capture. An empty picture changes nothing.
void FollowPictureSize(Viewer v);
// One level up, unless the level is the highest that fits (then nothing changes).
void ZoomIn(Viewer v);
void ZoomOut(Viewer v);

}  // namespace display
