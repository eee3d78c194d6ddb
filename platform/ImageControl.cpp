#include "platform/ImageControl.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/Error.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {
  // The window never erases behind the picture: what was drawn last stays visible.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TImage::SetJpeg(TJPEGImage jpeg, std::string source) {
  std::swap(jpeg_, jpeg);
  QImage decoded;
  int denominator = 1;
  try {
    denominator = jpeg_.DenominatorFor(ShownSize());
    decoded = DecodeAt(denominator);
  } catch (...) {
    std::swap(jpeg_, jpeg);
    throw;
  }
  source_ = std::move(source);
  prepared_ = QImage();
  Adopt(std::move(decoded), denominator);
  Place();
  update();
}

void TImage::Clear() {
  jpeg_ = TJPEGImage();
  source_.clear();
  if (picture_.isDetached()) spare_ = std::move(picture_);
  picture_ = QImage();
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
  update();
}

void TImage::Place() {
  if (alignClient_) {
    setGeometry(clientArea_);
  } else {
    setGeometry(QRect(clientArea_.topLeft(), PictureSize()));
  }
}

QSize TImage::ShownSize() const {
  return (stretch_ ? size() : PictureSize()) * devicePixelRatioF();
}

QImage TImage::DecodeAt(int denominator) {
  QImage reuse;
  if (spare_.size() == jpeg_.ScaledSize(denominator)) reuse = std::move(spare_);
  return jpeg_.Decode(denominator, std::move(reuse));
}

void TImage::Adopt(QImage decoded, int denominator) {
  QImage previous = std::exchange(picture_, std::move(decoded));
  denominator_ = denominator;
  // Only a buffer nobody else holds can be written over; one still painted is not.
  if (previous.isDetached()) spare_ = std::move(previous);
}

const QImage& TImage::Prepared() {
  const QSize target = ShownSize();
  if (picture_.isNull() || target.isEmpty()) return prepared_;
  const int wanted = jpeg_.DenominatorFor(target);
  if (wanted != denominator_) {
    // Shown at another size than decoded for: decode the kept bytes again at the scale that
    // suits it. They decoded before, so a failure here only means keeping the decode we have.
    try {
      QImage decoded = DecodeAt(wanted);
      prepared_ = QImage();
      Adopt(std::move(decoded), wanted);
    } catch (const Error&) {
    }
  }
  if (prepared_.size() == target) return prepared_;
  const qreal ratio = devicePixelRatioF();
  if (picture_.size() == target) {
    picture_.setDevicePixelRatio(ratio);  // before sharing it, so that neither copies
    prepared_ = picture_;
    return prepared_;
  }
  // Drawing into the target once is cheaper than QImage::scaled, and paints then copy 1:1.
  QImage scaled(target, QImage::Format_RGB32);
  QPainter painter(&scaled);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(QPoint(0, 0), target), picture_);
  painter.end();
  scaled.setDevicePixelRatio(ratio);
  prepared_ = std::move(scaled);
  return prepared_;
}

void TImage::paintEvent(QPaintEvent* event) {
  const QImage& image = Prepared();
  QPainter painter(this);
  if (image.isNull()) {
    painter.fillRect(rect(), Qt::black);  // nothing was ever drawn here
    return;
  }
  // Only what was exposed is copied; the picture is already at the control's size.
  const QRect exposed = event->rect();
  const qreal ratio = image.devicePixelRatio();
  painter.drawImage(exposed.topLeft(), image,
                    QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit DoubleClicked();
}
