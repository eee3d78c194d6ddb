#include <QImage>
#include <QTest>

#include "platform/picture/ImageControl.h"
#include "platform/picture/JpegImage.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"

namespace {

// How bright a marked picture may be at most, as a share of the picture drawn plainly.
constexpr double kMostDimmed = 0.6;

TJPEGImage Loaded(const QByteArray& bytes) {
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(bytes);
  return jpeg;
}

int Brightness(QRgb colour) {
  return qRed(colour) + qGreen(colour) + qBlue(colour);
}

// Fails unless every pixel of dimmed is visibly darker than plain's, at most kMostDimmed as
// bright, wherever plain is bright enough to tell.
void VerifyDimmed(const QImage& plain, const QImage& dimmed) {
  QCOMPARE(dimmed.size(), plain.size());
  int compared = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      const int before = Brightness(plain.pixel(x, y)), after = Brightness(dimmed.pixel(x, y));
      if (before < 60) continue;
      ++compared;
      QVERIFY2(after <= before * kMostDimmed,
               qPrintable(QString("(%1, %2): %3 of %4").arg(x).arg(y).arg(after).arg(before)));
    }
  }
  QVERIFY(compared > plain.width() * plain.height() / 2);
}

QImage Drawn(TImage& image) {
  return image.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// A picture marked as not live is drawn darker, whatever the control is drawing, and plainly
// again once the mark ends.
class DimmedPictureTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    small_ = MakeJpeg(ColourBlocks(320, 240), 90);
    large_ = MakeJpeg(ColourBlocks(3840, 2160), 85);
    QVERIFY(!Loaded(large_).DecodesQuickly());
  }

  // How the control comes to draw what it draws: a picture shown, the last one kept after the
  // picture is emptied (a failed load), and a stand-in while a larger one is being made.
  void darkerWhileMarked_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("shown") << "shown";
    QTest::newRow("emptied") << "emptied";
    QTest::newRow("standing in") << "standing in";
  }
  void darkerWhileMarked() {
    QFETCH(QString, state);
    TImage image;
    image.SetClientArea(QRect(0, 0, 160, 120));
    image.SetJpeg(Loaded(small_), "a.jpg");
    const QImage plain = Drawn(image);
    if (state == "emptied") image.Clear();
    if (state == "standing in") {
      image.LoadJpeg(Loaded(large_), "big.jpg", [](const std::string&) {});
      QVERIFY(image.Decoding());
    }

    image.SetDimmed(true);
    VerifyDimmed(plain, Drawn(image));
    if (QTest::currentTestFailed()) return;
    QVERIFY(image.Dimmed());

    image.SetDimmed(false);
    if (state != "standing in") {
      QCOMPARE(Drawn(image), plain);
      return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!image.Decoding(), PatienceMs(20000));
    TImage other;
    other.SetClientArea(QRect(0, 0, 160, 120));
    other.SetJpeg(Loaded(large_), "big.jpg");
    QCOMPARE(Drawn(image), Drawn(other));
  }

 private:
  QByteArray small_;
  QByteArray large_;
};

QTEST_MAIN(DimmedPictureTest)
#include "test_dimmed_picture.moc"
