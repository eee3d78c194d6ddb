#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/ImageControl.h"
#include "platform/picture/JpegImage.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"

namespace {

// The longest a large picture takes to decode on a quick idle machine, with room to spare.
constexpr int kDecodeMs = 20000;

TJPEGImage Loaded(const QByteArray& bytes) {
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(bytes);
  return jpeg;
}

// What LoadJpeg reported, by request.
struct Reports {
  std::vector<std::pair<int, std::string>> done;
  TImage::LoadDone For(int request) {
    return [this, request](const std::string& error) { done.emplace_back(request, error); };
  }
};

bool IsRed(QRgb colour) {
  return qRed(colour) > 200 && qGreen(colour) < 60 && qBlue(colour) < 60;
}

}  // namespace

// Pictures too large to decode while the user waits are decoded on the worker thread; the
// control answers meanwhile and the newest request wins.
class SlowPicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    large_ = MakeJpeg(ColourBlocks(3840, 2160), 85);
    otherLarge_ = MakeJpeg(ColourBlocks(2400, 1600), 85);
    small_ = MakeJpeg(ColourBlocks(320, 240), 85);
    QVERIFY(!Loaded(large_).DecodesQuickly());
    QVERIFY(Loaded(small_).DecodesQuickly());
  }

  void quickPictureIsShownWithinTheCall() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 160, 120));
    Reports reports;
    image.LoadJpeg(Loaded(small_), "a.jpg", reports.For(1));
    QCOMPARE(reports.done.size(), std::size_t(1));
    QCOMPARE(reports.done[0].second, std::string());
    QVERIFY(!image.Decoding());
    QCOMPARE(image.Picture().size(), QSize(160, 120));
  }

  // The call returns before the decode; the event loop runs while it is pending.
  void slowPictureArrivesLater() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 480, 270));
    Reports reports;
    image.LoadJpeg(Loaded(large_), "big.jpg", reports.For(1));
    QVERIFY(reports.done.empty());
    QVERIFY(image.Decoding());
    QVERIFY(image.Empty());
    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty(), PatienceMs(kDecodeMs));
    QCOMPARE(reports.done[0].second, std::string());
    QCOMPARE(image.PictureSize(), QSize(3840, 2160));
    QCOMPARE(image.Picture().size(), QSize(480, 270));  // decoded at 1/8, the size shown
    QCOMPARE(image.Source(), std::string("big.jpg"));
    QVERIFY(!image.Decoding());
    QCOMPARE(image.Prepared().size(), QSize(480, 270));
  }

  // The scan bomb is refused on the worker thread; the control keeps what it showed.
  void refusedPictureLeavesTheControlAsItWas() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 320, 240));
    image.SetJpeg(Loaded(small_), "a.jpg");
    Reports reports;
    image.LoadJpeg(Loaded(ScanBomb(10000, 10000, 500)), "bomb.jpg", reports.For(1));
    QVERIFY(reports.done.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty(), PatienceMs(kDecodeMs));
    QVERIFY(!reports.done[0].second.empty());
    QCOMPARE(image.PictureSize(), QSize(320, 240));
    QCOMPARE(image.Source(), std::string("a.jpg"));
  }

  // A newer request drops the older one's report, whether it is slow or quick to decode.
  void newerRequestSupersedesOlder_data() {
    QTest::addColumn<bool>("quickSecond");
    QTest::newRow("slow after slow") << false;
    QTest::newRow("quick after slow") << true;
  }
  void newerRequestSupersedesOlder() {
    QFETCH(bool, quickSecond);
    TImage image;
    image.SetClientArea(QRect(0, 0, 480, 320));
    Reports reports;
    image.LoadJpeg(Loaded(large_), "first.jpg", reports.For(1));
    image.LoadJpeg(Loaded(quickSecond ? small_ : otherLarge_), "second.jpg", reports.For(2));
    // The worker takes its jobs in order, so whatever the first would hand back comes before a
    // third request's answer.
    image.LoadJpeg(Loaded(otherLarge_), "third.jpg", reports.For(3));
    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty() && reports.done.back().first == 3,
                             PatienceMs(kDecodeMs));
    std::vector<int> order;
    for (const auto& report : reports.done) order.push_back(report.first);
    const std::vector<int> expected = quickSecond ? std::vector<int>{2, 3} : std::vector<int>{3};
    QCOMPARE(order, expected);
    QCOMPARE(image.Source(), std::string("third.jpg"));
    QCOMPARE(image.PictureSize(), QSize(2400, 1600));
  }

  // Shown larger, a slow picture is decoded again on the worker thread: the paint does not wait
  // for it, and draws the picture there is, stretched, until the new decode arrives.
  void resizeDecodesAgainWithoutWaiting() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 480, 270));
    Reports reports;
    image.LoadJpeg(Loaded(large_), "big.jpg", reports.For(1));
    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty(), PatienceMs(kDecodeMs));
    const QImage before = image.Prepared();
    QCOMPARE(before.size(), QSize(480, 270));

    image.SetClientArea(QRect(0, 0, 1920, 1080));
    QCOMPARE(image.Prepared().cacheKey(), before.cacheKey());
    QVERIFY(image.Decoding());
    QImage painted(image.size(), QImage::Format_RGB32);
    painted.fill(Qt::black);
    // A freshly resized control is painted a band of rows per paint.
    for (qint64 pixels = 0; pixels <= painted.width() * qint64{painted.height()};
         pixels += FreshRows::kPixelsPerPaint) {
      image.render(&painted);
    }
    QVERIFY(IsRed(painted.pixel(900, 500)));  // the stand-in covers the new size

    QTRY_VERIFY_WITH_TIMEOUT(!image.Decoding(), PatienceMs(kDecodeMs));
    QCOMPARE(image.Picture().size(), QSize(1920, 1080));  // 1/2 now
    QCOMPARE(image.Prepared().size(), QSize(1920, 1080));
    QCOMPARE(image.PictureSize(), QSize(3840, 2160));
  }

  // A new picture on its way is not superseded by a resize; it then gets its own turn.
  void resizeWhileLoadingKeepsTheLoad() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 480, 270));
    Reports reports;
    image.LoadJpeg(Loaded(large_), "big.jpg", reports.For(1));
    image.SetClientArea(QRect(0, 0, 960, 540));
    image.Prepared();
    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty(), PatienceMs(kDecodeMs));
    QCOMPARE(reports.done[0].second, std::string());
    QTRY_VERIFY_WITH_TIMEOUT(image.Prepared().size() == QSize(960, 540), PatienceMs(kDecodeMs));
  }

  // A picture only checked empties the control once it decodes and leaves it as it was when it
  // does not; one slow to decode is checked on the worker thread.
  void checkEmptiesTheControlOnceThePictureDecodes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("quick");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("quick") << small_ << true << true;
    QTest::newRow("slow") << large_ << false << true;
    QTest::newRow("scan bomb") << ScanBomb(10000, 10000, 500) << false << false;
  }
  void checkEmptiesTheControlOnceThePictureDecodes() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, quick);
    QFETCH(bool, decodes);
    TImage image;
    image.SetClientArea(QRect(0, 0, 320, 240));
    image.SetJpeg(Loaded(small_), "a.jpg");
    Reports reports;

    image.CheckJpeg(Loaded(bytes), reports.For(1));
    QCOMPARE(reports.done.size(), std::size_t(quick ? 1 : 0));
    QCOMPARE(image.Decoding(), !quick);
    QCOMPARE(image.Loading(), !quick);
    if (!quick) QCOMPARE(image.Source(), std::string("a.jpg"));

    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty(), PatienceMs(kDecodeMs));
    QCOMPARE(reports.done.size(), std::size_t(1));
    QCOMPARE(reports.done[0].second.empty(), decodes);
    QVERIFY(!image.Loading());
    QCOMPARE(image.Empty(), decodes);
    QCOMPARE(image.Source(), std::string(decodes ? "" : "a.jpg"));
  }

  // A check on its way is dropped by a newer request, but not by the picture shown being
  // wanted at another size.
  void checkIsDroppedOnlyByANewerRequest_data() {
    QTest::addColumn<QString>("then");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("resize") << "resize" << QList<int>{1, 2};
    QTest::newRow("load") << "load" << QList<int>{1, 3};
    QTest::newRow("clear, then load") << "clear" << QList<int>{1, 3};
  }
  void checkIsDroppedOnlyByANewerRequest() {
    QFETCH(QString, then);
    QFETCH(QList<int>, order);
    TImage image;
    image.SetClientArea(QRect(0, 0, 480, 270));
    Reports reports;
    image.LoadJpeg(Loaded(large_), "big.jpg", reports.For(1));
    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty(), PatienceMs(kDecodeMs));

    image.CheckJpeg(Loaded(otherLarge_), reports.For(2));
    if (then == "resize") {
      image.SetClientArea(QRect(0, 0, 960, 540));
      image.Prepared();
    } else {
      if (then == "clear") image.Clear();
      image.LoadJpeg(Loaded(otherLarge_), "next.jpg", reports.For(3));
    }
    // The worker takes its jobs in order, so whatever the check would hand back comes before
    // the last request's answer.
    QTRY_VERIFY_WITH_TIMEOUT(reports.done.back().first == order.back(), PatienceMs(kDecodeMs));
    QList<int> reported;
    for (const auto& report : reports.done) reported << report.first;
    QCOMPARE(reported, order);
    QCOMPARE(image.Source(), std::string(then == "resize" ? "" : "next.jpg"));
  }

  // Emptying the control drops a picture on its way.
  void clearDropsTheLoad() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 480, 270));
    Reports reports;
    image.LoadJpeg(Loaded(large_), "big.jpg", reports.For(1));
    image.Clear();
    QVERIFY(!image.Decoding());
    image.LoadJpeg(Loaded(otherLarge_), "other.jpg", reports.For(2));
    QTRY_VERIFY_WITH_TIMEOUT(!reports.done.empty(), PatienceMs(kDecodeMs));
    QCOMPARE(reports.done.size(), std::size_t(1));
    QCOMPARE(reports.done[0].first, 2);
  }

 private:
  QByteArray large_;
  QByteArray otherLarge_;
  QByteArray small_;
};

QTEST_MAIN(SlowPicturesTest)
#include "test_slow_pictures.moc"
