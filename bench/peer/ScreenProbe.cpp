/*
 * Grabs a single screen pixel and tests it against loose magenta bounds, so a slightly shifted
 * colour still counts as the marker.
 */
#include "bench/peer/ScreenProbe.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

bool ShowsMarker(QPoint point) {
  const QColor colour = QGuiApplication::primaryScreen()
                            ->grabWindow(0, point.x(), point.y(), 1, 1)
                            .toImage()
                            .pixelColor(0, 0);
  return colour.red() > 200 && colour.green() < 80 && colour.blue() > 200;
}
