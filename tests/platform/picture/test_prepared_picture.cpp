#include <QTest>
#include <string>

#include "platform/picture/PreparedPicture.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"

namespace {

TJPEGImage Loaded(const QByteArray& bytes) {
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(bytes);
  return jpeg;
}

}  // namespace

// A picture made ready to draw with no widget at all: decoded only as large as it is shown,
// scaled to that size, each decode written over the buffer of the picture before the last, and
// one slow to decode made on the worker thread, which says when it is done.
class PreparedPictureTest : public QObject {
  Q_OBJECT

 private slots:
  void decodedAsLargeAsShown_data() {
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("a quarter") << QSize(160, 120) << QSize(160, 120);
    QTest::newRow("a little under half") << QSize(300, 200) << QSize(320, 240);
    QTest::newRow("whole") << QSize(640, 480) << QSize(640, 480);
    QTest::newRow("larger") << QSize(1000, 700) << QSize(640, 480);
  }
  void decodedAsLargeAsShown() {
    QFETCH(QSize, shown);
    QFETCH(QSize, decoded);
    int changes = 0;
    PreparedPicture picture([shown](QSize) { return shown; }, [] { return 1.0; },
                            [&changes] { ++changes; });

    picture.Set(Loaded(MakeJpeg(PhotoLike(640, 480, 0.2, 1))), "/cam/now.jpg");

    QCOMPARE(picture.NaturalSize(), QSize(640, 480));
    QCOMPARE(picture.Picture().size(), decoded);
    QCOMPARE(picture.Prepared(shown).size(), shown);
    QCOMPARE(picture.Source(), std::string("/cam/now.jpg"));
    QCOMPARE(changes, 0);  // nothing came from the worker
  }

  void eachDecodeReusesTheBufferBeforeTheLast() {
    PreparedPicture picture([](QSize natural) { return natural; }, [] { return 1.0; }, [] {});
    picture.Set(Loaded(MakeJpeg(ColourBlocks(320, 240))), "first");
    const uchar* first = picture.Picture().constBits();
    picture.Set(Loaded(MakeJpeg(PhotoLike(320, 240, 0.2, 2))), "second");
    QVERIFY(picture.Picture().constBits() != first);

    picture.Set(Loaded(MakeJpeg(PhotoLike(320, 240, 0.2, 3))), "third");
    QCOMPARE(picture.Picture().constBits(), first);
  }

  void slowPictureSaysWhenItIsDone() {
    int changes = 0;
    PreparedPicture picture([](QSize) { return QSize(640, 360); }, [] { return 1.0; },
                            [&changes] { ++changes; });
    const TJPEGImage large = Loaded(MakeJpeg(ColourBlocks(3840, 2160), 85));
    QVERIFY(!large.DecodesQuickly());
    std::string reported = "not yet";

    picture.Load(large, "large", [&reported](const std::string& error) { reported = error; });
    QVERIFY(picture.Loading());
    QCOMPARE(reported, std::string("not yet"));

    QTRY_COMPARE_WITH_TIMEOUT(reported, std::string(), PatienceMs(20000));
    QCOMPARE(changes, 1);
    QCOMPARE(picture.NaturalSize(), QSize(3840, 2160));
    QCOMPARE(picture.Prepared(QSize(640, 360)).size(), QSize(640, 360));
  }
};

QTEST_MAIN(PreparedPictureTest)
#include "test_prepared_picture.moc"
