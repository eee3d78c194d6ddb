/*
 * Feeds TJPEGImage with JPEG bytes made in memory, whole, cut short, patched or overwritten, and
 * checks the picture or the Error that comes back. The helpers walk the marker segments to find
 * where to cut a file or patch its claimed size, and compare colours within a tolerance, since
 * JPEG is lossy. Qt Test calls the slot ending in _data first and then runs the test of the same
 * name once for each row, which QFETCH reads by column name. Loading and decoding are separate
 * steps: a bad or oversized header must fail on load, too much scan work only on decode.
 */
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <random>
#include <stop_token>

#include "platform/Error.h"
#include "platform/picture/JpegImage.h"
#include "tests/support/JpegMaker.h"

namespace {

// Offset of the marker segment with the given code (FF code), or -1; stops at the scan data.
qsizetype FindSegment(const QByteArray& jpeg, unsigned char code) {
  // The walk starts behind the two-byte start-of-image marker, which carries no length.
  qsizetype at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == code) return at;
    // Compressed data follows the scan header and has no lengths to step over. The wanted code is
    // compared first, so a search for DA itself still finds it.
    if (marker == 0xDA) return -1;
    // The length is big-endian and counts its own two bytes but not the marker's. A segment with
    // length bytes 00 10 is 16 long, so the next marker lies 18 bytes on.
    const int length =
        static_cast<unsigned char>(jpeg[at + 2]) * 256 + static_cast<unsigned char>(jpeg[at + 3]);
    at += 2 + length;
  }
  return -1;
}

// Offset of the first byte of compressed data.
qsizetype ScanDataStart(const QByteArray& jpeg) {
  // The JPEG must have a scan header, as the result of FindSegment is used unchecked. A
  // progressive file has several scans; this gives the data of the first.
  const qsizetype sos = FindSegment(jpeg, 0xDA);
  return sos + 2 + static_cast<unsigned char>(jpeg[sos + 2]) * 256 +
         static_cast<unsigned char>(jpeg[sos + 3]);
}

// The same JPEG with its frame header claiming width × height.
QByteArray WithClaimedSize(QByteArray jpeg, int width, int height) {
  // The size sits in the frame header, marked C0 for baseline and C2 for progressive. Behind the
  // marker come two length bytes and one of precision, then height before width, each high byte
  // first: a height of 10001 is stored as 27 11 in hex. The scan data still belongs to the small
  // picture.
  qsizetype sof = FindSegment(jpeg, 0xC0);
  if (sof < 0) sof = FindSegment(jpeg, 0xC2);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

QByteArray Encoded(const QImage& picture, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, format);
  return bytes;
}

// The centres of the four quadrants of a picture of size.
QList<QPoint> QuadrantCentres(QSize size) {
  // The order is the same for every size, so entry i of a scaled picture can be compared with
  // entry i of the natural one. For 64 x 48 the points are (16, 12), (48, 12), (16, 36) and (48,
  // 36).
  const int w = size.width(), h = size.height();
  return {{w / 4, h / 4}, {w * 3 / 4, h / 4}, {w / 4, h * 3 / 4}, {w * 3 / 4, h * 3 / 4}};
}

// Each channel is judged alone and the limit is inclusive: with a tolerance of 12, 200 matches 212
// but not 213. Alpha is ignored.
bool CloseColours(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString Describe(QRgb colour) {
  return QStringLiteral("(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

}  // namespace

class JpegTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesWholePictures_data();
  void decodesWholePictures();
  void fillsInDataCutShortInTheScan_data();
  void fillsInDataCutShortInTheScan();
  void refusesFilesThatAreNotWholeJpegHeaders_data();
  void refusesFilesThatAreNotWholeJpegHeaders();
  void refusesNamesThatCannotBeRead_data();
  void refusesNamesThatCannotBeRead();
  void refusesHugePicturesFromTheHeader_data();
  void refusesHugePicturesFromTheHeader();
  void scalesInTheDct_data();
  void scalesInTheDct();
  void refusesOtherScales_data();
  void refusesOtherScales();
  void reusesAFreeBufferOfTheSameSize_data();
  void reusesAFreeBufferOfTheSameSize();
  void survivesCorruptData();
  void boundsTheWorkOfAllScans_data();
  void boundsTheWorkOfAllScans();
  void stopsWhenAsked();
  void knowsWhichPicturesDecodeQuickly_data();
  void knowsWhichPicturesDecodeQuickly();

 private:
  // Created with the test object and removed with its files when that is destroyed.
  QTemporaryDir dir_;
};

void JpegTest::decodesWholePictures_data() {
  QTest::addColumn<QByteArray>("jpeg");
  QTest::addColumn<QImage>("source");
  const QImage blocks = ColourBlocks(64, 48);
  // Neither 37 nor 29 is a multiple of 8, so the blocks at the right and bottom edges are only
  // partly picture.
  const QImage odd = ColourBlocks(37, 29);
  // The grey picture is both what is encoded and what is expected; compared with the coloured
  // blocks, the decoded grey would not match.
  const QImage grey = blocks.convertToFormat(QImage::Format_Grayscale8);
  QTest::newRow("baseline") << MakeJpeg(blocks, 90) << blocks;
  QTest::newRow("progressive") << MakeJpeg(blocks, 90, true) << blocks;
  QTest::newRow("odd size") << MakeJpeg(odd, 90) << odd;
  QTest::newRow("grayscale") << MakeJpeg(grey, 90) << grey;
  QTest::newRow("grayscale progressive") << MakeJpeg(grey, 90, true) << grey;
  QTest::newRow("cmyk") << MakeCmykJpeg(blocks, false) << blocks;
  QTest::newRow("ycck") << MakeCmykJpeg(blocks, true) << blocks;
}

void JpegTest::decodesWholePictures() {
  QFETCH(QByteArray, jpeg);
  QFETCH(QImage, source);
  const QString path = dir_.filePath("whole.jpg");
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(jpeg);
  // Closing flushes the bytes to disk before the picture opens the file by its path.
  file.close();

  TJPEGImage image;
  image.LoadFromFile(path.toStdString());
  QCOMPARE(image.Width(), source.width());
  QCOMPARE(image.Height(), source.height());
  QCOMPARE(image.Bytes(), jpeg);

  const QImage decoded = image.Decode();
  QCOMPARE(decoded.size(), source.size());
  QCOMPARE(decoded.format(), QImage::Format_RGB32);
  for (const QPoint& at : QuadrantCentres(source.size())) {
    QVERIFY2(CloseColours(decoded.pixel(at), source.pixel(at), 12),
             qPrintable(Describe(decoded.pixel(at)) + " at " + QString::number(at.x()) + "," +
                        QString::number(at.y()) + ", expected " + Describe(source.pixel(at))));
  }
  // Opaque in memory too, not only through QImage::pixel, which forces the alpha byte.
  for (int y = 0; y < decoded.height(); ++y) {
    // The scan line is read as raw memory, so a decoder that leaves the fourth byte unset is
    // caught here.
    const auto* row = reinterpret_cast<const QRgb*>(decoded.constScanLine(y));
    for (int x = 0; x < decoded.width(); ++x) QCOMPARE(qAlpha(row[x]), 255);
  }
}

void JpegTest::fillsInDataCutShortInTheScan_data() {
  QTest::addColumn<QByteArray>("jpeg");
  // Tells whether enough data for the top left corner comes before the cut for its colour to be
  // checked.
  QTest::addColumn<bool>("topIntact");
  const QImage photo = PhotoLike(320, 240, 0.0, 7);
  const QByteArray baseline = MakeJpeg(photo, 85);
  const QByteArray progressive = MakeJpeg(photo, 85, true);
  QTest::newRow("baseline, half the file") << baseline.left(baseline.size() / 2) << true;
  QTest::newRow("baseline, no data after the scan header")
      << baseline.left(ScanDataStart(baseline)) << false;
  QTest::newRow("baseline, one byte short") << baseline.left(baseline.size() - 1) << true;
  // Forty bytes of the first scan are too little to promise any colour, so only the size is
  // checked.
  QTest::newRow("progressive, inside the first scan")
      << progressive.left(ScanDataStart(progressive) + 40) << false;
  QTest::newRow("progressive, half the file") << progressive.left(progressive.size() / 2) << true;
}

void JpegTest::fillsInDataCutShortInTheScan() {
  QFETCH(QByteArray, jpeg);
  QFETCH(bool, topIntact);
  TJPEGImage image;
  image.LoadFromBytes(jpeg);
  QCOMPARE(image.Width(), 320);
  QCOMPARE(image.Height(), 240);
  const QImage decoded = image.Decode();
  QCOMPARE(decoded.size(), QSize(320, 240));
  if (topIntact) {
    // The arguments must stay those used for the rows, or the comparison is with another picture.
    // The tolerance of 24 is twice that for whole files, because later scans that refine the
    // colours may be missing.
    const QImage photo = PhotoLike(320, 240, 0.0, 7);
    QVERIFY(CloseColours(decoded.pixel(8, 8), photo.pixel(8, 8), 24));
  }
}

void JpegTest::refusesFilesThatAreNotWholeJpegHeaders_data() {
  QTest::addColumn<QByteArray>("bytes");
  const QImage blocks = ColourBlocks(64, 48);
  const QByteArray jpeg = MakeJpeg(blocks);
  const qsizetype dataStart = ScanDataStart(jpeg);
  QTest::newRow("zero-length") << QByteArray();
  QTest::newRow("one byte") << QByteArray("\xFF", 1);
  QTest::newRow("start of image only") << QByteArray("\xFF\xD8", 2);
  QTest::newRow("html error page")
      << QByteArray("<html><head><title>404 Not Found</title></head><body></body></html>\n");
  QTest::newRow("bmp") << Encoded(blocks, "BMP");
  QTest::newRow("png") << Encoded(blocks, "PNG");
  QTest::newRow("jpeg after a stray byte") << QByteArray(" ") + jpeg;
  // Nine bytes hold the start marker, the next marker with its length, and three bytes of that
  // segment's content.
  QTest::newRow("cut in the first segment") << jpeg.left(9);
  QTest::newRow("cut halfway to the data") << jpeg.left(dataStart / 2);
  // The scan header ends right where the data starts, so dropping its last three bytes leaves it
  // incomplete.
  QTest::newRow("cut in the scan header") << jpeg.left(dataStart - 3);
  // Keeps what precedes the frame header and closes it with an end-of-image marker: well-formed
  // segments, but no size and no scan.
  QTest::newRow("tables without a picture") << jpeg.left(FindSegment(jpeg, 0xC0)) + "\xFF\xD9";
}

void JpegTest::refusesFilesThatAreNotWholeJpegHeaders() {
  QFETCH(QByteArray, bytes);
  // The row's name becomes part of the file name, so it must hold no character that a path
  // forbids.
  const QString path = dir_.filePath(QStringLiteral("bad-%1.jpg").arg(QTest::currentDataTag()));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();

  TJPEGImage image;
  QVERIFY_THROWS_EXCEPTION(Error, image.LoadFromFile(path.toStdString()));
  // A failed load must leave no half-read picture behind: the size stays 0 and Decode throws as
  // well.
  QCOMPARE(image.Width(), 0);
  QCOMPARE(image.Height(), 0);
  QVERIFY_THROWS_EXCEPTION(Error, image.Decode());
  QVERIFY_THROWS_EXCEPTION(Error, image.LoadFromBytes(bytes));
}

void JpegTest::refusesNamesThatCannotBeRead_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("empty name") << QString();
  // No test writes a file of this name into the shared folder, and none may start to.
  QTest::newRow("missing file") << dir_.filePath("missing.jpg");
  QTest::newRow("folder") << dir_.path();
}

void JpegTest::refusesNamesThatCannotBeRead() {
  QFETCH(QString, path);
  TJPEGImage image;
  QVERIFY_THROWS_EXCEPTION(Error, image.LoadFromFile(path.toStdString()));
  QVERIFY_THROWS_EXCEPTION(Error, image.Decode());
}

void JpegTest::refusesHugePicturesFromTheHeader_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<bool>("accepted");
  // The limit is 100,000,000 pixels. Here the product is 3,600,000,000, more than a signed 32-bit
  // int holds, so a check that multiplied in int would go wrong.
  QTest::newRow("60000 x 60000") << 60000 << 60000 << false;
  // Only 1,048,560 pixels, so this one is refused for its width and not its area.
  QTest::newRow("65535 x 16") << 65535 << 16 << false;
  QTest::newRow("one pixel over the limit") << 10000 << 10001 << false;
  QTest::newRow("exactly the limit") << 10000 << 10000 << true;
  // 65500 x 1526 is 99,953,000 pixels; one more row would make 100,018,500 and pass the limit.
  QTest::newRow("widest accepted") << 65500 << 1526 << true;
}

void JpegTest::refusesHugePicturesFromTheHeader() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(bool, accepted);
  for (bool progressive : {false, true}) {
    const QByteArray claimed =
        WithClaimedSize(MakeJpeg(ColourBlocks(16, 16), 85, progressive), width, height);
    TJPEGImage image;
    // Accepted pictures are loaded but not decoded, as their scan data covers just 16 x 16 pixels.
    if (accepted) {
      image.LoadFromBytes(claimed);
      QCOMPARE(image.Width(), width);
      QCOMPARE(image.Height(), height);
    } else {
      QVERIFY_THROWS_EXCEPTION(Error, image.LoadFromBytes(claimed));
      QCOMPARE(image.Width(), 0);
    }
  }
}

void JpegTest::scalesInTheDct_data() {
  QTest::addColumn<int>("denominator");
  QTest::addColumn<QSize>("size");
  // Scaled sizes round up: 203 / 8 is 25.375 and gives 26, 157 / 4 is 39.25 and gives 40.
  QTest::newRow("1/1") << 1 << QSize(203, 157);
  QTest::newRow("1/2") << 2 << QSize(102, 79);
  QTest::newRow("1/4") << 4 << QSize(51, 40);
  QTest::newRow("1/8") << 8 << QSize(26, 20);
}

void JpegTest::scalesInTheDct() {
  QFETCH(int, denominator);
  QFETCH(QSize, size);
  const QImage blocks = ColourBlocks(203, 157);
  for (bool progressive : {false, true}) {
    TJPEGImage image;
    image.LoadFromBytes(MakeJpeg(blocks, 90, progressive));
    const QImage decoded = image.Decode(denominator);
    QCOMPARE(decoded.size(), size);
    // Width still tells the natural size after a scaled decode.
    QCOMPARE(image.Width(), 203);
    const QList<QPoint> scaled = QuadrantCentres(size);
    const QList<QPoint> natural = QuadrantCentres(blocks.size());
    for (int i = 0; i < scaled.size(); ++i) {
      QVERIFY(CloseColours(decoded.pixel(scaled[i]), blocks.pixel(natural[i]), 16));
    }
  }
}

void JpegTest::refusesOtherScales_data() {
  QTest::addColumn<int>("denominator");
  QTest::newRow("0") << 0;
  QTest::newRow("-2") << -2;
  QTest::newRow("3") << 3;
  QTest::newRow("16") << 16;
}

void JpegTest::refusesOtherScales() {
  QFETCH(int, denominator);
  TJPEGImage image;
  // A good picture is loaded first, so that the Error can only come from the denominator.
  image.LoadFromBytes(MakeJpeg(ColourBlocks(32, 32)));
  QVERIFY_THROWS_EXCEPTION(Error, image.Decode(denominator));
}

void JpegTest::reusesAFreeBufferOfTheSameSize_data() {
  QTest::addColumn<int>("denominator");
  QTest::addColumn<bool>("copyKept");
  QTest::addColumn<bool>("reused");
  QTest::newRow("same size, free") << 1 << false << true;
  QTest::newRow("same size, a copy kept elsewhere") << 1 << true << false;
  QTest::newRow("other size") << 2 << false << false;
}

void JpegTest::reusesAFreeBufferOfTheSameSize() {
  QFETCH(int, denominator);
  QFETCH(bool, copyKept);
  QFETCH(bool, reused);
  TJPEGImage before;
  before.LoadFromBytes(MakeJpeg(PhotoLike(96, 64, 0.2, 3)));
  QImage previous = before.Decode();
  // The copy shares the buffer of previous, which is then no longer free to be written over. The
  // deep copy below keeps the pixels apart, to show at the end that the decode left the shared
  // ones alone.
  const QImage kept = copyKept ? previous : QImage();
  const QImage keptContent = kept.copy();
  // constBits, since bits would detach a shared image and give the address of a new buffer.
  const uchar* buffer = previous.constBits();

  const QImage blocks = ColourBlocks(96, 64);
  TJPEGImage after;
  after.LoadFromBytes(MakeJpeg(blocks, 90));
  // The move hands over this function's own reference. Passing a plain copy would leave previous
  // as a second holder, and the buffer would never count as free.
  const QImage decoded = after.Decode(denominator, std::move(previous));
  // A buffer let go may come straight back from the allocator, so only a buffer still held
  // elsewhere, or one that should be reused, says anything by its address.
  if (reused || copyKept) QCOMPARE(decoded.constBits() == buffer, reused);
  QCOMPARE(decoded.size(), blocks.size() / denominator);
  const QList<QPoint> scaled = QuadrantCentres(decoded.size());
  const QList<QPoint> natural = QuadrantCentres(blocks.size());
  for (int i = 0; i < scaled.size(); ++i) {
    QVERIFY(CloseColours(decoded.pixel(scaled[i]), blocks.pixel(natural[i]), 16));
  }
  QCOMPARE(kept, keptContent);
}

// Bytes overwritten anywhere give a picture or an Error, never a crash or another exception.
void JpegTest::survivesCorruptData() {
  const QImage photo = PhotoLike(80, 60, 0.3, 11);
  // The fixed seed repeats the same damage on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(2024);
  for (bool progressive : {false, true}) {
    const QByteArray jpeg = MakeJpeg(photo, 80, progressive);
    // Places start at 2 to spare the start-of-image marker; without it the file would be refused
    // at once and the code behind would go untested.
    std::uniform_int_distribution<qsizetype> place(2, jpeg.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int round = 0; round < 300; ++round) {
      QByteArray damaged = jpeg;
      const int changes = 1 + round % 4;
      for (int i = 0; i < changes; ++i) damaged[place(random)] = static_cast<char>(value(random));
      // Cutting comes after overwriting, because the places are drawn for the full length and
      // could lie beyond a shortened array.
      if (round % 3 == 0) damaged.truncate(place(random));
      TJPEGImage image;
      try {
        image.LoadFromBytes(damaged);
        const QImage decoded = image.Decode(round % 2 == 0 ? 1 : 4);
        QVERIFY(!decoded.isNull());
      } catch (const Error&) {
      }
    }
  }
}

// A few kilobytes claiming a huge size and repeating a cheap scan cost hundreds of passes over
// the claimed picture; they are refused, at every scale, while ordinary pictures of the largest
// sizes still decode.
void JpegTest::boundsTheWorkOfAllScans_data() {
  QTest::addColumn<QByteArray>("jpeg");
  QTest::addColumn<bool>("decodes");
  const QByteArray progressive = MakeJpeg(PhotoLike(32, 32, 0.3, 4), 75, true);
  const QByteArray grey =
      MakeJpeg(PhotoLike(32, 32, 0.3, 4).convertToFormat(QImage::Format_Grayscale8), 75, true);
  // What counts is size times scans, not either alone. 1000 x 1000 with 500 scans is 500,000,000
  // pixel visits and 3840 x 2160 with 100 is 829,440,000, and both decode; 10000 x 10000 with 40
  // is 4,000,000,000 and is refused.
  QTest::newRow("10000 x 10000, 500 scans") << ScanBomb(10000, 10000, 500) << false;
  QTest::newRow("3840 x 2160, 500 scans") << ScanBomb(3840, 2160, 500) << false;
  QTest::newRow("10000 x 10000, first scan 40 times")
      << ClaimingSize(RepeatingScan(progressive, 0, 40), 10000, 10000) << false;
  QTest::newRow("3840 x 2160 progressive") << MakeJpeg(ColourBlocks(3840, 2160), 85, true) << true;
  QTest::newRow("3840 x 2160, 100 scans") << ScanBomb(3840, 2160, 100) << true;
  QTest::newRow("10000 x 10000 progressive") << ClaimingSize(progressive, 10000, 10000) << true;
  QTest::newRow("10000 x 10000 grey progressive") << ClaimingSize(grey, 10000, 10000) << true;
  QTest::newRow("1000 x 1000, 500 scans") << ScanBomb(1000, 1000, 500) << true;
}

void JpegTest::boundsTheWorkOfAllScans() {
  QFETCH(QByteArray, jpeg);
  QFETCH(bool, decodes);
  TJPEGImage image;
  // Loading succeeds even for the rows to be refused; the refusal belongs to Decode.
  image.LoadFromBytes(jpeg);
  QVERIFY(!image.DecodesQuickly());
  // Every scale reads every scan whole, so the cheapest one tells for all.
  if (decodes) {
    QCOMPARE(image.Decode(8).size(), image.ScaledSize(8));
    return;
  }
  try {
    image.Decode(8);
    QFAIL("decoded");
  } catch (const Error& error) {
    // The text must name this cause, so an Error thrown for some other reason does not pass.
    QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("手間")), error.what());
  }
}

void JpegTest::stopsWhenAsked() {
  TJPEGImage image;
  image.LoadFromBytes(MakeJpeg(ColourBlocks(640, 480), 85, true));
  std::stop_source stop;
  // A token whose stop has not been requested must not disturb the decode.
  QCOMPARE(image.Decode(2, QImage(), stop.get_token()).size(), QSize(320, 240));
  // A stop request cannot be withdrawn, so each token taken from this source from here on is
  // already stopped.
  stop.request_stop();
  QVERIFY_THROWS_EXCEPTION(Error, image.Decode(2, QImage(), stop.get_token()));
  // CMYK gets its own check, at full scale and from a baseline file, so that the stop is seen to
  // work there too.
  TJPEGImage cmyk;
  cmyk.LoadFromBytes(MakeCmykJpeg(ColourBlocks(64, 48), false));
  QVERIFY_THROWS_EXCEPTION(Error, cmyk.Decode(1, QImage(), stop.get_token()));
}

void JpegTest::knowsWhichPicturesDecodeQuickly_data() {
  QTest::addColumn<QByteArray>("jpeg");
  QTest::addColumn<bool>("quick");
  const QByteArray small = MakeJpeg(ColourBlocks(320, 240));
  const QByteArray smallProgressive = MakeJpeg(ColourBlocks(320, 240), 85, true);
  QTest::newRow("320 x 240") << small << true;
  // The bound for these baseline pictures lies between this row, 2,304,000 pixels, and the next,
  // 2,305,920.
  QTest::newRow("1920 x 1200") << ClaimingSize(small, 1920, 1200) << true;
  QTest::newRow("1920 x 1201") << ClaimingSize(small, 1920, 1201) << false;
  QTest::newRow("3840 x 2160") << ClaimingSize(small, 3840, 2160) << false;
  QTest::newRow("progressive 320 x 240") << smallProgressive << true;
  // Up to 500 scans over every block: too many to wait for.
  QTest::newRow("progressive 640 x 480") << ClaimingSize(smallProgressive, 640, 480) << false;
  QTest::newRow("progressive 10000 x 10000")
      << ClaimingSize(smallProgressive, 10000, 10000) << false;
}

void JpegTest::knowsWhichPicturesDecodeQuickly() {
  QFETCH(QByteArray, jpeg);
  QFETCH(bool, quick);
  TJPEGImage image;
  // With nothing loaded the answer is yes.
  QVERIFY(image.DecodesQuickly());
  image.LoadFromBytes(jpeg);
  QCOMPARE(image.DecodesQuickly(), quick);
}

// QImage needs no GUI application, so the test runs without a display. The include below brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(JpegTest)
#include "test_jpeg.moc"
