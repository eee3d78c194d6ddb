#pragma once

#include <QImage>
#include <QWidget>
#include <string>

#include "platform/JpegImage.h"

// `Image1`: shows one JPEG picture, stretched over its area (smooth, prepared once per picture
// and size), or at its natural size with the control sized to it. The picture is decoded only
// as large as it is shown (DCT scaling); its compressed bytes are kept, so showing it larger
// decodes it again without fetching it again. After its picture is emptied it keeps showing
// what it last drew, as nothing else paints there.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  // Decodes jpeg at the size the control shows it and shows it; source names the file it came
  // from. Throws Error when it does not decode; the control then stays as it was.
  void SetJpeg(TJPEGImage jpeg, std::string source);
  // Sets an empty picture (natural size 0 × 0, no source).
  void Clear();
  bool Empty() const { return picture_.isNull(); }
  // Natural size of the picture, from its header; 0 × 0 when empty.
  QSize PictureSize() const { return QSize(jpeg_.Width(), jpeg_.Height()); }
  // The file the picture shown was decoded from; empty when empty.
  const std::string& Source() const { return source_; }
  // The decoded picture: the natural size divided by the DCT scale in use.
  const QImage& Picture() const { return picture_; }

  // The area the control fills while aligned to the client (the area below the toolbar).
  void SetClientArea(const QRect& area);
  // Aligned: fills the client area. Not aligned: sits at its top-left at the picture's size.
  void SetAlignClient(bool aligned);
  bool AlignClient() const { return alignClient_; }
  void SetStretch(bool stretch);
  bool Stretch() const { return stretch_; }

  // What a paint draws now, at device pixels; decodes again first when the scale in use does
  // not suit the size shown.
  const QImage& Prepared();

 signals:
  void DoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Place();
  // The size the picture is drawn at now, in device pixels.
  QSize ShownSize() const;
  // Decodes jpeg_ by 1/denominator, into the spare buffer when it fits. Throws Error.
  QImage DecodeAt(int denominator);
  // Takes decoded as the picture; the one it replaces becomes the spare buffer.
  void Adopt(QImage decoded, int denominator);

  TJPEGImage jpeg_;
  std::string source_;
  QImage picture_;
  int denominator_ = 1;  // the DCT scale picture_ was decoded at
  QImage spare_;         // the previous picture's pixels, written over by the next decode
  QImage prepared_;      // the last picture scaled to the control; kept when the picture is emptied
  QRect clientArea_;
  bool alignClient_ = true;
  bool stretch_ = true;
};
