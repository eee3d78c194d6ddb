#include "platform/ImageControl.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {
  // The window never erases behind the picture: what was drawn last stays visible.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TImage::SetPicture(QImage picture, QSize naturalSize) {
  if (picture.isNull()) {
    Clear();
    return;
  }
  picture_ = std::move(picture);
  naturalSize_ = naturalSize;
  prepared_ = QImage();
  Place();
  update();
}

void TImage::Clear() {
  picture_ = QImage();
  naturalSize_ = QSize(0, 0);
  Place();
}

void TImage::SetClientArea(const QRect& area) {
  clientArea_ = area;
  Place();
}

void TImage::SetAlignClient(bool aligned) {
  alignClient_ = aligned;
  Place();
}

void TImage::SetStretch(bool stretch) {
  if (stretch == stretch_) return;
  stretch_ = stretch;
  prepared_ = QImage();
  update();
}

void TImage::Place() {
  if (alignClient_) {
    setGeometry(clientArea_);
  } else {
    setGeometry(QRect(clientArea_.topLeft(), naturalSize_));
  }
}

const QImage& TImage::Prepared() {
  const QSize target = (stretch_ ? size() : naturalSize_) * devicePixelRatioF();
  if (picture_.isNull() || target.isEmpty()) return prepared_;
  if (prepared_.size() == target) return prepared_;
  if (picture_.size() == target) {
    prepared_ = picture_;
  } else {
    // Drawing into the target once is cheaper than QImage::scaled, and paints then copy 1:1.
    QImage scaled(target, QImage::Format_RGB32);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), target), picture_);
    painter.end();
    prepared_ = std::move(scaled);
  }
  prepared_.setDevicePixelRatio(devicePixelRatioF());
  return prepared_;
}

void TImage::paintEvent(QPaintEvent*) {
  const QImage& image = Prepared();
  QPainter painter(this);
  if (image.isNull()) {
    painter.fillRect(rect(), Qt::black);  // nothing was ever drawn here
    return;
  }
  painter.drawImage(QPoint(0, 0), image);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit DoubleClicked();
}
