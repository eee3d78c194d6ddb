#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/picture/FreshRows.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/Worker.h"

// `Image1`: shows one JPEG picture, stretched over its area (smooth, prepared once per picture
// and size), or at its natural size with the control sized to it. The picture is decoded only
// as large as it is shown (DCT scaling); its compressed bytes are kept, so showing it larger
// decodes it again without fetching it again. After its picture is emptied it keeps showing
// what it last drew, as nothing else paints there. A picture that takes long to decode is
// decoded and scaled on a worker thread; until that is done, what the control showed before
// stands in, stretched. After the control is resized, its first paint fills it a band at a time
// (FreshRows).
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  // What LoadJpeg reports: empty when the picture is shown, else why it could not be.
  using LoadDone = std::function<void(const std::string& error)>;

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
  bool Decoding() const { return worker_.Busy(); }
  // Whether a new picture from LoadJpeg, or one CheckJpeg checks, is being decoded on the worker
  // thread.
  bool Loading() const { return loading_; }
  bool Empty() const { return picture_.isNull(); }
  // Natural size of the picture, from its header; 0 × 0 when empty.
  QSize PictureSize() const { return natural_; }
  // The size the picture is drawn at now, in device pixels.
  QSize ShownSize() const { return ShownSize(PictureSize()); }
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
  // not suit the size shown. For a picture slow to decode, that work is handed to the worker
  // thread and what was prepared before is returned meanwhile.
  const QImage& Prepared();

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
  // The spare buffer when it is of size, else an empty image.
  QImage TakeSpare(QSize size);
  // Decodes jpeg by 1/denominator, into the spare buffer when it fits. Throws Error.
  QImage DecodeAt(const TJPEGImage& jpeg, int denominator);
  // Shows jpeg, decoded at 1/denominator, with prepared (empty: not yet) at the size shown.
  void Show(TJPEGImage jpeg, std::string source, QImage decoded, int denominator, QImage prepared);
  // Takes decoded as the picture; the one it replaces becomes the spare buffer.
  void Adopt(QImage decoded, int denominator);
  // Hands the decode at 1/wanted (if the one in use is another) and the scaling to target to
  // the worker thread.
  void StartPreparing(QSize target, int wanted);

  TJPEGImage jpeg_;  // empty for a picture given decoded (SetFrame)
  QSize natural_{0, 0};
  std::string source_;
  QImage picture_;
  int denominator_ = 1;  // the DCT scale picture_ was decoded at
  QImage spare_;         // the previous picture's pixels, written over by the next decode
  QImage prepared_;      // the last picture scaled to the control; kept when the picture is emptied
  QRect clientArea_;
  bool alignClient_ = true;
  bool stretch_ = true;
  bool loading_ = false;       // the worker is decoding a new picture for LoadJpeg or CheckJpeg
  QSize preparingFor_;         // the size the worker's job prepares the picture for
  int failedDenominator_ = 0;  // a scale the current picture would not decode at
  QSize announced_;            // the size shown when ShownSizeChanged was last emitted
  FreshRows fresh_;
  TWorker worker_;  // last: its thread ends before the members above go
};
