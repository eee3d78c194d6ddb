#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/picture/FreshRows.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/PreparedPicture.h"

// `Image1`: shows one picture (PreparedPicture makes it ready to draw), stretched over its
// area, or at its natural size with the control sized to it. After its picture is emptied it
// keeps showing what it last drew, as nothing else paints there. While a picture for the size
// shown is still being made, what the control showed before stands in, stretched. After the
// control is resized, its first paint fills it a band at a time (FreshRows). A picture that is not
// what the camera sends now can be shown dimmed.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  // What LoadJpeg reports: empty when the picture is shown, else why it could not be.
  using LoadDone = PreparedPicture::Done;

  // Decodes jpeg at the size the control shows it and shows it; source names the file it came
  // from. Throws Error when it does not decode; the control then stays as it was.
  void SetJpeg(TJPEGImage jpeg, std::string source);
  // As SetJpeg, but a picture that is not quick to decode (TJPEGImage::DecodesQuickly) is
  // decoded on the worker thread while the control goes on showing what it showed. done runs
  // on this thread when the decode has ended, within this call for a quick picture; a later
  // LoadJpeg, CheckJpeg, SetJpeg or Clear drops it unrun.
  void LoadJpeg(TJPEGImage jpeg, std::string source, LoadDone done);
  // Decodes jpeg at 1/8 only to check it, then empties the picture (as Clear) and done gets
  // empty; when it does not decode, done gets why and the control stays as it was. Run as
  // LoadJpeg runs: on the worker thread unless quick, done on this thread, dropped the same way.
  void CheckJpeg(TJPEGImage jpeg, LoadDone done);
  // Shows a picture already decoded and scaled (a live video's), of natural size natural; source
  // names where it came from. Drops a decode still running.
  void SetFrame(QImage frame, QSize natural, std::string source);
  // Sets an empty picture (natural size 0 × 0, no source).
  void Clear();
  // Whether a picture, or the current one at another size, is being made on the worker thread.
  bool Decoding() const { return picture_.Decoding(); }
  // Whether a new picture from LoadJpeg, or one CheckJpeg checks, is being decoded on the worker
  // thread.
  bool Loading() const { return picture_.Loading(); }
  bool Empty() const { return picture_.Empty(); }
  // Natural size of the picture, from its header; 0 × 0 when empty.
  QSize PictureSize() const { return picture_.NaturalSize(); }
  // The size the picture is drawn at now, in device pixels.
  QSize ShownSize() const { return ShownSize(PictureSize()); }
  // The file the picture shown was decoded from; empty when empty.
  const std::string& Source() const { return picture_.Source(); }
  // The decoded picture: the natural size divided by the DCT scale in use.
  const QImage& Picture() const { return picture_.Picture(); }

  // dimmed: whatever the control shows is drawn darker (kDimmedBrightness), to mark it as no
  // longer live; it stays so until SetDimmed(false).
  void SetDimmed(bool dimmed);
  bool Dimmed() const { return dimmed_; }
  // How bright a dimmed picture is drawn, as a share of its own brightness.
  static constexpr double kDimmedBrightness = 0.5;

  // The area the control fills while aligned to the client (the area below the toolbar).
  void SetClientArea(const QRect& area);
  // Aligned: fills the client area. Not aligned: sits at its top-left at the picture's size.
  void SetAlignClient(bool aligned);
  bool AlignClient() const { return alignClient_; }
  void SetStretch(bool stretch);
  bool Stretch() const { return stretch_; }

  // What a paint draws now, at device pixels (see PreparedPicture::Prepared).
  const QImage& Prepared() { return picture_.Prepared(ShownSize()); }

 signals:
  void DoubleClicked();
  // The size pictures are drawn at has changed (see ShownSize).
  void ShownSizeChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Place();
  // Emits ShownSizeChanged when the size shown is another than when it was last emitted.
  void AnnounceShownSize();
  // The size a picture of natural size would be drawn at now, in device pixels.
  QSize ShownSize(QSize natural) const;

  QRect clientArea_;
  bool alignClient_ = true;
  bool stretch_ = true;
  QSize announced_;  // the size shown when ShownSizeChanged was last emitted
  bool dimmed_ = false;
  FreshRows fresh_;
  PreparedPicture picture_;  // last: its worker's thread ends before the members above go
};
