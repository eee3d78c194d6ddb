#pragma once

#include <QFont>

// The viewer's Japanese sans-serif face, pixelSize pixels high.
QFont ViewerFont(int pixelSize);
