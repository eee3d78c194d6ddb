#include "platform/picture/FreshRows.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>

QRect FreshRows::Band(const QRect& exposed) {
  const int height = widget_.height();
  if (from_ >= height) return exposed;
  const qreal ratio = widget_.devicePixelRatioF();
  const qint64 rowPixels = std::max<qint64>(1, qint64(widget_.width() * ratio * ratio));
  const qint64 rows = std::clamp<qint64>(kPixelsPerPaint / rowPixels, 1, height);
  const int end = int(std::min<qint64>(height, from_ + rows));
  from_ = end;
  if (end == height) return exposed;
  // On a timer of a millisecond, so that the rest waits for a turn of the event loop of its
  // own: a zero one is a posted event, handled before other timers, straight after this paint.
  const QRect rest(0, end, widget_.width(), height - end);
  QTimer::singleShot(1, &widget_, [widget = &widget_, rest] { widget->update(rest); });
  return exposed & QRect(0, 0, widget_.width(), end);
}
