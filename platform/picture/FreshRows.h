#pragma once

#include <QRect>
#include <QtGlobal>

class QWidget;

// A resized window paints into memory the system hands out afresh, and the first touch of each
// page of it costs; for a window of many megapixels that alone would hold the UI thread for
// long. A widget that keeps a FreshRows paints its rows not painted since its last resize a band
// at a time, each band on a turn of the event loop of its own; the rows below wait, unpainted.
class FreshRows {
 public:
  // At most this many device pixels of fresh rows are painted per turn.
  static constexpr qint64 kPixelsPerPaint = 500'000;

  explicit FreshRows(QWidget& widget) : widget_(widget) {}
  // The widget was resized: every row is fresh again.
  void Reset() { from_ = 0; }
  // The part of exposed (a paint event's rectangle) that this paint may touch. When fresh rows
  // remain below it, an update of them is queued for a later turn of the event loop.
  QRect Band(const QRect& exposed);

 private:
  QWidget& widget_;
  int from_ = 0;  // rows from here down are fresh
};
