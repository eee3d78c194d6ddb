#include "platform/picture/ImageControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "platform/Error.h"

namespace {

// picture at target size, smooth; picture itself, marked with ratio, when it is that size
// already; an empty image when there is no memory for it. Safe on any thread: it touches no
// widget.
QImage ScaledTo(QImage picture, QSize target, qreal ratio) {
  if (picture.size() == target) {
    picture.setDevicePixelRatio(ratio);
    return picture;
  }
  // Not a smooth QPainter::drawImage: that hands any target of more than about a hundred rows
  // to Qt's thread pool, and a stream's frame would then wake two pool threads and wait for them.
  // QImage::scaled shares out only pictures of more than 128 K pixels.
  QImage scaled = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(ratio);
  return scaled;
}

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent), fresh_(*this) {
  // The window never erases behind the picture: what was drawn last stays visible.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TImage::SetJpeg(TJPEGImage jpeg, std::string source) {
  // Whatever the worker was making belongs to a picture this one replaces, shown or not.
  worker_.Cancel();
  loading_ = false;
  const int denominator = jpeg.DenominatorFor(ShownSize(QSize(jpeg.Width(), jpeg.Height())));
  QImage decoded = DecodeAt(jpeg, denominator);
  Show(std::move(jpeg), std::move(source), std::move(decoded), denominator, QImage());
}

void TImage::LoadJpeg(TJPEGImage jpeg, std::string source, LoadDone done) {
  worker_.Cancel();
  loading_ = false;
  if (jpeg.DecodesQuickly()) {
    std::string error;
    try {
      SetJpeg(std::move(jpeg), std::move(source));
    } catch (const Error& failure) {
      error = failure.what();
    }
    done(error);
    return;
  }
  const QSize target = ShownSize(QSize(jpeg.Width(), jpeg.Height()));
  const int denominator = jpeg.DenominatorFor(target);
  const qreal ratio = devicePixelRatioF();
  QImage reuse = TakeSpare(jpeg.ScaledSize(denominator));
  loading_ = true;
  preparingFor_ = target;
  worker_.Start([this, jpeg = std::move(jpeg), source = std::move(source), done = std::move(done),
                 denominator, target, ratio,
                 reuse = std::move(reuse)](std::stop_token stop) mutable -> TWorker::Delivery {
    try {
      QImage decoded = jpeg.Decode(denominator, std::move(reuse), stop);
      // Without memory for the prepared copy, the first paint tries again.
      QImage prepared = target.isEmpty() ? QImage() : ScaledTo(decoded, target, ratio);
      return [this, jpeg, source, done, decoded, denominator, prepared] {
        loading_ = false;
        Show(jpeg, source, decoded, denominator, prepared);
        done({});
      };
    } catch (const std::exception& failure) {  // Error, or no memory for the picture
      return [this, done, error = std::string(failure.what())] {
        loading_ = false;
        done(error);
      };
    }
  });
}

void TImage::CheckJpeg(TJPEGImage jpeg, LoadDone done) {
  worker_.Cancel();
  loading_ = false;
  if (jpeg.DecodesQuickly()) {
    std::string error;
    try {
      jpeg.Decode(8);
      Clear();
    } catch (const Error& failure) {
      error = failure.what();
    }
    done(error);
    return;
  }
  // Counts as loading, so that preparing the picture still shown at another size cannot
  // supersede the check.
  loading_ = true;
  worker_.Start([this, jpeg = std::move(jpeg),
                 done = std::move(done)](std::stop_token stop) -> TWorker::Delivery {
    try {
      jpeg.Decode(8, QImage(), stop);
      return [this, done] {
        Clear();
        done({});
      };
    } catch (const std::exception& failure) {  // Error, or no memory for the picture
      return [this, done, error = std::string(failure.what())] {
        loading_ = false;
        done(error);
      };
    }
  });
}

void TImage::SetFrame(QImage frame, QSize natural, std::string source) {
  worker_.Cancel();
  loading_ = false;
  jpeg_ = TJPEGImage();
  natural_ = natural;
  source_ = std::move(source);
  failedDenominator_ = 0;
  prepared_ = QImage();
  Adopt(std::move(frame), 1);
  Place();
  update();
}

void TImage::Show(TJPEGImage jpeg, std::string source, QImage decoded, int denominator,
                  QImage prepared) {
  natural_ = QSize(jpeg.Width(), jpeg.Height());
  jpeg_ = std::move(jpeg);
  source_ = std::move(source);
  failedDenominator_ = 0;
  prepared_ = std::move(prepared);
  Adopt(std::move(decoded), denominator);
  Place();
  update();
}

void TImage::Clear() {
  worker_.Cancel();
  loading_ = false;
  jpeg_ = TJPEGImage();
  natural_ = QSize(0, 0);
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

QImage TImage::TakeSpare(QSize size) {
  if (spare_.size() != size) return QImage();
  return std::move(spare_);
}

QImage TImage::DecodeAt(const TJPEGImage& jpeg, int denominator) {
  return jpeg.Decode(denominator, TakeSpare(jpeg.ScaledSize(denominator)));
}

void TImage::Adopt(QImage decoded, int denominator) {
  QImage previous = std::exchange(picture_, std::move(decoded));
  denominator_ = denominator;
  // Only a buffer nobody else holds can be written over; one still painted is not.
  if (previous.isDetached()) spare_ = std::move(previous);
}

void TImage::StartPreparing(QSize target, int wanted) {
  const bool decode = wanted != denominator_ && wanted != failedDenominator_;
  const int denominator = decode ? wanted : denominator_;
  QImage reuse = decode ? TakeSpare(jpeg_.ScaledSize(wanted)) : QImage();
  preparingFor_ = target;
  worker_.Start([this, jpeg = jpeg_, picture = picture_, decode, denominator, target,
                 ratio = devicePixelRatioF(),
                 reuse = std::move(reuse)](std::stop_token stop) mutable -> TWorker::Delivery {
    QImage decoded;
    if (decode) {
      // The bytes decoded before, so a failure here only means keeping the decode there is.
      try {
        decoded = jpeg.Decode(denominator, std::move(reuse), stop);
      } catch (const Error&) {
        if (stop.stop_requested()) return {};
      }
    }
    const QImage prepared = ScaledTo(decoded.isNull() ? picture : decoded, target, ratio);
    if (prepared.isNull()) return [] {};  // no memory to show it larger: keep what is shown
    return [this, decode, decoded, denominator, prepared] {
      if (!decoded.isNull()) {
        Adopt(decoded, denominator);
      } else if (decode) {
        failedDenominator_ = denominator;
      }
      prepared_ = prepared;
      update();
    };
  });
}

const QImage& TImage::Prepared() {
  const QSize target = ShownSize();
  if (picture_.isNull() || target.isEmpty()) return prepared_;
  const int wanted = jpeg_.DenominatorFor(target);
  const bool rescale = wanted != denominator_ && wanted != failedDenominator_;
  if (!rescale && prepared_.size() == target) return prepared_;
  if (!jpeg_.DecodesQuickly()) {
    // A new picture on its way is shown first; it then gets its own turn at this size.
    if (!loading_ && !(worker_.Busy() && preparingFor_ == target)) {
      StartPreparing(target, wanted);
    }
    return prepared_;
  }
  if (rescale) {
    // Shown at another size than decoded for: decode the kept bytes again at the scale that
    // suits it. They decoded before, so a failure here only means keeping the decode we have.
    try {
      QImage decoded = DecodeAt(jpeg_, wanted);
      prepared_ = QImage();
      Adopt(std::move(decoded), wanted);
    } catch (const Error&) {
      failedDenominator_ = wanted;
    }
  }
  const qreal ratio = devicePixelRatioF();
  if (picture_.size() == target) picture_.setDevicePixelRatio(ratio);  // before sharing it
  prepared_ = ScaledTo(picture_, target, ratio);
  return prepared_;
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
  const QImage& standIn = image.isNull() ? picture_ : image;
  if (Decoding() && !standIn.isNull() && image.size() != ShownSize()) {
    // The picture for this size is still being made: the one there is stands in, stretched.
    painter.drawImage(rect(), standIn);
    return;
  }
  if (image.isNull()) {
    painter.fillRect(rect(), Qt::black);  // nothing was ever drawn here
    return;
  }
  // Only what was exposed is copied; the picture is already at the control's size.
  const qreal ratio = image.devicePixelRatio();
  painter.drawImage(exposed.topLeft(), image,
                    QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

#include "moc_ImageControl.cpp"
