#include "platform/picture/PreparedPicture.h"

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

PreparedPicture::PreparedPicture(ShownSize shownSize, Ratio ratio, std::function<void()> changed)
    : shownSize_(std::move(shownSize)), ratio_(std::move(ratio)), changed_(std::move(changed)) {}

void PreparedPicture::Set(TJPEGImage jpeg, std::string source) {
  // Whatever the worker was making belongs to a picture this one replaces, shown or not.
  worker_.Cancel();
  loading_ = false;
  const int denominator = jpeg.DenominatorFor(shownSize_(QSize(jpeg.Width(), jpeg.Height())));
  QImage decoded = DecodeAt(jpeg, denominator);
  Take(std::move(jpeg), std::move(source), std::move(decoded), denominator, QImage());
}

void PreparedPicture::Load(TJPEGImage jpeg, std::string source, Done done) {
  worker_.Cancel();
  loading_ = false;
  if (jpeg.DecodesQuickly()) {
    std::string error;
    try {
      Set(std::move(jpeg), std::move(source));
      changed_();
    } catch (const Error& failure) {
      error = failure.what();
    }
    done(error);
    return;
  }
  const QSize target = shownSize_(QSize(jpeg.Width(), jpeg.Height()));
  const int denominator = jpeg.DenominatorFor(target);
  const qreal ratio = ratio_();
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
        Take(jpeg, source, decoded, denominator, prepared);
        changed_();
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

void PreparedPicture::Check(TJPEGImage jpeg, Done done) {
  worker_.Cancel();
  loading_ = false;
  if (jpeg.DecodesQuickly()) {
    std::string error;
    try {
      jpeg.Decode(8);
      Clear();
      changed_();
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
        changed_();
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

void PreparedPicture::SetFrame(QImage frame, QSize natural, std::string source) {
  worker_.Cancel();
  loading_ = false;
  jpeg_ = TJPEGImage();
  natural_ = natural;
  source_ = std::move(source);
  failedDenominator_ = 0;
  prepared_ = QImage();
  Adopt(std::move(frame), 1);
}

void PreparedPicture::Take(TJPEGImage jpeg, std::string source, QImage decoded, int denominator,
                           QImage prepared) {
  natural_ = QSize(jpeg.Width(), jpeg.Height());
  jpeg_ = std::move(jpeg);
  source_ = std::move(source);
  failedDenominator_ = 0;
  prepared_ = std::move(prepared);
  Adopt(std::move(decoded), denominator);
}

void PreparedPicture::Clear() {
  worker_.Cancel();
  loading_ = false;
  jpeg_ = TJPEGImage();
  natural_ = QSize(0, 0);
  source_.clear();
  if (picture_.isDetached()) spare_ = std::move(picture_);
  picture_ = QImage();
}

QImage PreparedPicture::TakeSpare(QSize size) {
  if (spare_.size() != size) return QImage();
  return std::move(spare_);
}

QImage PreparedPicture::DecodeAt(const TJPEGImage& jpeg, int denominator) {
  return jpeg.Decode(denominator, TakeSpare(jpeg.ScaledSize(denominator)));
}

void PreparedPicture::Adopt(QImage decoded, int denominator) {
  QImage previous = std::exchange(picture_, std::move(decoded));
  denominator_ = denominator;
  // Only a buffer nobody else holds can be written over; one still painted is not.
  if (previous.isDetached()) spare_ = std::move(previous);
}

void PreparedPicture::StartPreparing(QSize target, int wanted) {
  const bool decode = wanted != denominator_ && wanted != failedDenominator_;
  const int denominator = decode ? wanted : denominator_;
  QImage reuse = decode ? TakeSpare(jpeg_.ScaledSize(wanted)) : QImage();
  preparingFor_ = target;
  worker_.Start([this, jpeg = jpeg_, picture = picture_, decode, denominator, target,
                 ratio = ratio_(),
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
      changed_();
    };
  });
}

const QImage& PreparedPicture::Prepared(QSize target) {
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
  const qreal ratio = ratio_();
  if (picture_.size() == target) picture_.setDevicePixelRatio(ratio);  // before sharing it
  prepared_ = ScaledTo(picture_, target, ratio);
  return prepared_;
}
