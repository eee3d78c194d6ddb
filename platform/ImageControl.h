#pragma once

#include <QImage>
#include <QWidget>

// `Image1`: shows one picture, stretched over its area (smooth, prepared once per picture and
// size), or at its natural size with the control sized to it. After its picture is emptied it
// keeps showing what it last drew, as nothing else paints there.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  // Shows picture; its natural size is naturalSize (the picture may be a DCT-reduced decode).
  void SetPicture(QImage picture, QSize naturalSize);
  // Sets an empty picture (natural size 0 × 0).
  void Clear();
  bool Empty() const { return picture_.isNull(); }
  // Natural size of the picture; 0 × 0 when empty.
  QSize PictureSize() const { return naturalSize_; }

  // The area the control fills while aligned to the client (the area below the toolbar).
  void SetClientArea(const QRect& area);
  // Aligned: fills the client area. Not aligned: sits at its top-left at the picture's size.
  void SetAlignClient(bool aligned);
  bool AlignClient() const { return alignClient_; }
  void SetStretch(bool stretch);
  bool Stretch() const { return stretch_; }

  // What a paint draws now, at device pixels (for benchmarks and tests).
  const QImage& Prepared();

 signals:
  void DoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Place();

  QImage picture_;
  QSize naturalSize_;
  QImage prepared_;  // the last picture scaled to the control; kept when the picture is emptied
  QRect clientArea_;
  bool alignClient_ = true;
  bool stretch_ = true;
};
