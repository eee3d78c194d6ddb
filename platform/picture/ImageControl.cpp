#include "platform/picture/ImageControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

TImage::TImage(QWidget* parent)
    : QWidget(parent),
      fresh_(*this),
      picture_([this](QSize natural) { return ShownSize(natural); },
               [this] { return devicePixelRatioF(); },
               [this] {
                 Place();
                 update();
               }) {
  // The window never erases behind the picture: what was drawn last stays visible.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TImage::SetJpeg(TJPEGImage jpeg, std::string source) {
  picture_.Set(std::move(jpeg), std::move(source));
  Place();
  update();
}

void TImage::LoadJpeg(TJPEGImage jpeg, std::string source, LoadDone done) {
  picture_.Load(std::move(jpeg), std::move(source), std::move(done));
}

void TImage::CheckJpeg(TJPEGImage jpeg, LoadDone done) {
  picture_.Check(std::move(jpeg), std::move(done));
}

void TImage::SetFrame(QImage frame, QSize natural, std::string source) {
  picture_.SetFrame(std::move(frame), natural, std::move(source));
  Place();
  update();
}

void TImage::Clear() {
  picture_.Clear();
  Place();
}

void TImage::SetDimmed(bool dimmed) {
  if (dimmed == dimmed_) return;
  dimmed_ = dimmed;
  update();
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
  AnnounceShownSize();
}

void TImage::Place() {
  if (alignClient_) {
    setGeometry(clientArea_);
  } else {
    setGeometry(QRect(clientArea_.topLeft(), PictureSize()));
  }
  AnnounceShownSize();
}

void TImage::AnnounceShownSize() {
  const QSize shown = ShownSize();
  if (shown == announced_) return;
  announced_ = shown;
  emit ShownSizeChanged();
}

QSize TImage::ShownSize(QSize natural) const {
  return (stretch_ ? size() : natural) * devicePixelRatioF();
}

void TImage::resizeEvent(QResizeEvent*) {
  fresh_.Reset();
}

void TImage::paintEvent(QPaintEvent* event) {
  const QImage& image = Prepared();
  QPainter painter(this);
  // Fresh rows a band at a time; the picture's own drawing below keeps within the band.
  const QRect exposed = fresh_.Band(event->rect());
  if (exposed != event->rect()) painter.setClipRect(exposed);
  const QImage& standIn = image.isNull() ? Picture() : image;
  if (Decoding() && !standIn.isNull() && image.size() != ShownSize()) {
    // The picture for this size is still being made: the one there is stands in, stretched.
    painter.drawImage(rect(), standIn);
  } else if (image.isNull()) {
    painter.fillRect(rect(), Qt::black);  // nothing was ever drawn here
  } else {
    // Only what was exposed is copied; the picture is already at the control's size.
    const qreal ratio = image.devicePixelRatio();
    painter.drawImage(exposed.topLeft(), image,
                      QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
  }
  // Darkened as it is drawn, with no darkened copy kept: one translucent fill per paint.
  if (dimmed_) painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * (1 - kDimmedBrightness))));
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

#include "moc_ImageControl.cpp"
