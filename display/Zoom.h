#pragma once

#include <QSize>

// The window's outer size at zoom level 1..10 for a picture of naturalSize: the scaled picture
// (integer division before multiplication) plus the frame and the toolbar.
QSize ZoomedWindowSize(int level, QSize naturalSize);
