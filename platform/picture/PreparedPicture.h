#pragma once

#include <QImage>
#include <functional>
#include <string>

#include "platform/picture/JpegImage.h"
#include "platform/picture/Worker.h"

// One picture made ready to be drawn: a JPEG decoded only as large as it is shown (DCT
// scaling), its compressed bytes kept so that showing it larger decodes it again without
// fetching it again, and its copy scaled to the size shown (smooth, made once per picture and
// size). A picture that takes long to decode is decoded and scaled on a worker thread, while
// what was prepared before stays. The buffer of the picture it replaces is written over by the
// next decode of the same size. It knows nothing of widgets: the size shown comes from its
// owner, and changed tells it, on the UI thread, that what is prepared has changed.
class PreparedPicture {
 public:
  // What Load and Check report: empty when the picture is shown (or checked), else why not.
  using Done = std::function<void(const std::string& error)>;
  // The size, in device pixels, a picture of a natural size is shown at now.
  using ShownSize = std::function<QSize(QSize natural)>;
  // The device pixel ratio of where it is shown now.
  using Ratio = std::function<qreal()>;

  PreparedPicture(ShownSize shownSize, Ratio ratio, std::function<void()> changed);

  // Decodes jpeg at the size shown and takes it; source names the file it came from. Throws
  // Error when it does not decode; nothing changes then.
  void Set(TJPEGImage jpeg, std::string source);
  // As Set, but a picture that is not quick to decode (TJPEGImage::DecodesQuickly) is decoded on
  // the worker thread while the one before stays. done runs on this thread when the decode has
  // ended, within this call for a quick picture; a later Load, Check, Set, SetFrame or Clear
  // drops it unrun.
  void Load(TJPEGImage jpeg, std::string source, Done done);
  // Decodes jpeg at 1/8 only to check it, then empties the picture (as Clear) and done gets
  // empty; when it does not decode, done gets why and nothing changes. Run as Load runs.
  void Check(TJPEGImage jpeg, Done done);
  // Takes a picture already decoded and scaled (a live video's), of natural size natural.
  void SetFrame(QImage frame, QSize natural, std::string source);
  // An empty picture (natural size 0 × 0, no source); what was prepared last stays.
  void Clear();

  // Whether a picture, or the current one at another size, is being made on the worker thread.
  bool Decoding() const { return worker_.Busy(); }
  // Whether a new picture from Load, or one Check checks, is being decoded on the worker thread.
  bool Loading() const { return loading_; }
  bool Empty() const { return picture_.isNull(); }
  QSize NaturalSize() const { return natural_; }
  const std::string& Source() const { return source_; }
  // The decoded picture: the natural size divided by the DCT scale in use.
  const QImage& Picture() const { return picture_; }

  // The picture at target (device pixels); decodes again first when the scale in use does not
  // suit it. For a picture slow to decode, that work is handed to the worker thread and what was
  // prepared before is returned meanwhile.
  const QImage& Prepared(QSize target);

 private:
  // The spare buffer when it is of size, else an empty image.
  QImage TakeSpare(QSize size);
  // Decodes jpeg by 1/denominator, into the spare buffer when it fits. Throws Error.
  QImage DecodeAt(const TJPEGImage& jpeg, int denominator);
  // Takes jpeg, decoded at 1/denominator, with prepared (empty: not yet) at the size shown.
  void Take(TJPEGImage jpeg, std::string source, QImage decoded, int denominator, QImage prepared);
  // Takes decoded as the picture; the one it replaces becomes the spare buffer.
  void Adopt(QImage decoded, int denominator);
  // Hands the decode at 1/wanted (if the one in use is another) and the scaling to target to
  // the worker thread.
  void StartPreparing(QSize target, int wanted);

  ShownSize shownSize_;
  Ratio ratio_;
  std::function<void()> changed_;
  TJPEGImage jpeg_;  // empty for a picture given decoded (SetFrame)
  QSize natural_{0, 0};
  std::string source_;
  QImage picture_;
  int denominator_ = 1;        // the DCT scale picture_ was decoded at
  QImage spare_;               // the previous picture's pixels, written over by the next decode
  QImage prepared_;            // the last picture scaled to the size shown; kept when it is emptied
  bool loading_ = false;       // the worker is decoding a new picture for Load or Check
  QSize preparingFor_;         // the size the worker's job prepares the picture for
  int failedDenominator_ = 0;  // a scale the current picture would not decode at
  TWorker worker_;             // last: its thread ends before the members above go
};
