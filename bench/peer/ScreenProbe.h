#pragma once

#include <QPoint>

// Whether the screen shows the camera's magenta marker at point (read back from the X server).
bool ShowsMarker(QPoint point);
