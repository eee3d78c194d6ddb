#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "platform/Error.h"
#include "platform/picture/JpegImage.h"
#include "platform/video/VideoStream.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tools/loopback/TestHttpServer.h"

namespace {

// The mean difference of the colour channels of two pictures of one size, 0..255.
double MeanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int column = 0; column < x.width(); ++column) {
      sum += std::abs(qRed(p[column]) - qRed(q[column])) +
             std::abs(qGreen(p[column]) - qGreen(q[column])) +
             std::abs(qBlue(p[column]) - qBlue(q[column]));
    }
  }
  return sum / (3.0 * x.width() * x.height());
}

// The picture's number in the B-frame clips: eight blocks 40 pixels wide across its top half,
// white for 1, most significant first.
int ClipNumber(const QImage& picture) {
  int number = 0;
  for (int bit = 0; bit < 8; ++bit)
    number = number * 2 + (qGray(picture.pixel(bit * 40 + 20, picture.height() / 4)) > 128);
  return number;
}

// A stream being watched: every picture it announces is taken as soon as it comes.
struct Watch {
  explicit Watch(QSize shown = {}) {
    stream.SetShownSize(shown);
    QObject::connect(&stream, &TVideoStream::PictureReady, [this] {
      const QImage picture = stream.TakePicture();
      if (!picture.isNull()) pictures << picture;
    });
    QObject::connect(&stream, &TVideoStream::Failed, [this](const QString& why) { reason = why; });
  }
  // Waits until count pictures have come, or the stream has failed.
  bool WaitForPictures(int count) {
    (void)QTest::qWaitFor([&] { return pictures.size() >= count || !reason.isEmpty(); },
                          PatienceMs(15'000));
    return pictures.size() >= count;
  }
  // Waits until the stream fails.
  bool WaitForFailure() {
    return QTest::qWaitFor([&] { return !reason.isEmpty(); }, PatienceMs(15'000));
  }

  TVideoStream stream;
  QList<QImage> pictures;
  QString reason;
};

}  // namespace

// Live RTSP cameras from GStreamer's RTSP server on loopback: each codec shown, credentials,
// a multi-slice camera shown clean, bad input failing with a reason, sessions closed with a
// TEARDOWN, and snapshots at the natural size.
class VideoStreamTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    camera_ = std::make_unique<RtspCamera>();
    if (!camera_->Available()) QSKIP("GStreamer's RTSP server for Python is not installed");
  }

  void showsEachCodecMovingAtTheShownSize_data() {
    QTest::addColumn<QString>("mount");
    QTest::newRow("H.264 baseline") << "/h264-baseline";
    QTest::newRow("H.264 main") << "/h264-main";
    QTest::newRow("H.264 high") << "/h264-high";
    QTest::newRow("H.265") << "/h265";
    QTest::newRow("MJPEG") << "/mjpeg";
    QTest::newRow("with an audio track") << "/audio";
  }
  void showsEachCodecMovingAtTheShownSize() {
    QFETCH(QString, mount);
    Watch watch(QSize(160, 120));
    watch.stream.Open(camera_->Url(mount).toStdString());
    QVERIFY2(watch.WaitForPictures(6), qPrintable(watch.reason));
    QCOMPARE(watch.stream.NaturalSize(), QSize(320, 240));
    QCOMPARE(watch.pictures.first().size(), QSize(160, 120));
    // The test pattern moves: the last picture differs from the first.
    QVERIFY(MeanDifference(watch.pictures.first(), watch.pictures.last()) > 0.5);
    QVERIFY(watch.stream.Running());
  }

  // A camera sending B-frames: pictures are shown in the order they are presented, never as
  // they are decoded, so the picture never jumps back.
  void bFramesAreShownInPresentationOrder_data() {
    QTest::addColumn<QString>("mount");
    QTest::newRow("H.264, two B-frames between references") << "/bframes";
    QTest::newRow("H.265, three B-frames in a pyramid") << "/bframes-h265";
  }
  void bFramesAreShownInPresentationOrder() {
    QFETCH(QString, mount);
    constexpr int kClipPictures = 30;
    Watch watch;
    watch.stream.Open(camera_->Url(mount).toStdString());
    QVERIFY2(watch.WaitForPictures(45), qPrintable(watch.reason));
    QList<int> numbers;
    QStringList shown;
    for (const QImage& picture : std::as_const(watch.pictures)) {
      numbers << ClipNumber(picture);
      shown << QString::number(numbers.last());
    }
    for (qsizetype i = 1; i < numbers.size(); ++i) {
      // Forward by less than half the clip; the clip loops after its last picture.
      const int step = (numbers[i] - numbers[i - 1] + kClipPictures) % kClipPictures;
      QVERIFY2(step >= 1 && step < kClipPictures / 2, qPrintable(shown.join(' ')));
    }
  }

  // A camera that sends several pictures at once has each of them shown, in order: none is
  // lost to the one after it. Counted from the pictures' numbers, against those the camera sent
  // meanwhile.
  void everyPictureOfABurstyCameraIsShown_data() {
    QTest::addColumn<QString>("mount");
    QTest::newRow("H.264 in lumps of half a second") << "/lumps";
    QTest::newRow("H.265, each reference picture with its three B-frames") << "/bframes-bursts";
  }
  void everyPictureOfABurstyCameraIsShown() {
    QFETCH(QString, mount);
    constexpr int kClipPictures = 30;
    // The first lump comes with nothing before it to say how wide it is.
    constexpr int kSettling = 15;
    Watch watch;
    watch.stream.Open(camera_->Url(mount).toStdString());
    QVERIFY2(watch.WaitForPictures(kSettling + 60), qPrintable(watch.reason));
    QStringList shown;
    int sent = 0;
    for (qsizetype i = kSettling; i < watch.pictures.size(); ++i) {
      const int step =
          (ClipNumber(watch.pictures[i]) - ClipNumber(watch.pictures[i - 1]) + kClipPictures) %
          kClipPictures;
      QVERIFY2(step >= 1 && step < kClipPictures / 2, "a picture shown out of order");
      sent += step;
      shown << QString::number(ClipNumber(watch.pictures[i]));
    }
    const int count = int(watch.pictures.size()) - kSettling;
    // Allows for a test machine too busy to take each in its time; the newest alone would show
    // about a third.
    QVERIFY2(count >= sent * 9 / 10,
             qPrintable(QString("%1 of %2 shown: %3").arg(count).arg(sent).arg(shown.join(' '))));
  }

  void credentialsInTheUrl_data() {
    QTest::addColumn<bool>("digest");
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<bool>("admitted");
    const QString encoded = QUrl::toPercentEncoding(RtspCamera::Password());
    QTest::newRow("Basic") << false << "cam:" + encoded << true;
    QTest::newRow("Digest") << true << "cam:" + encoded << true;
    QTest::newRow("Basic, the password typed as it is")
        << false << "cam:" + RtspCamera::Password() << true;
    QTest::newRow("Digest, the password typed as it is")
        << true << "cam:" + RtspCamera::Password() << true;
    QTest::newRow("Basic, wrong password") << false << "cam:" + encoded + "x" << false;
    QTest::newRow("Digest, wrong password") << true << "cam:" + encoded + "x" << false;
    QTest::newRow("none given") << true << "" << false;
  }
  void credentialsInTheUrl() {
    QFETCH(bool, digest);
    QFETCH(QString, userInfo);
    QFETCH(bool, admitted);
    QString url = camera_->SecretUrl(digest, userInfo);
    if (userInfo.isEmpty()) url.replace("rtsp://@", "rtsp://");
    Watch watch;
    watch.stream.Open(url.toStdString());
    if (admitted) {
      QVERIFY2(watch.WaitForPictures(2), qPrintable(watch.reason));
      return;
    }
    QVERIFY(watch.WaitForFailure());
    QVERIFY2(watch.reason.contains("認証"), qPrintable(watch.reason));
    QVERIFY(!watch.reason.contains(RtspCamera::Password()));
    QVERIFY(watch.pictures.isEmpty());
    QVERIFY(!watch.stream.Running());
  }

  // A camera that repeats its parameter sets before every slice of a key frame: each picture
  // is whole, as the same picture sent in one slice.
  void multiSlicePicturesAreWhole() {
    Watch sliced;
    Watch whole;
    sliced.stream.Open(camera_->Url("/slices").toStdString());
    whole.stream.Open(camera_->Url("/still").toStdString());
    QVERIFY2(sliced.WaitForPictures(20), qPrintable(sliced.reason));
    QVERIFY2(whole.WaitForPictures(2), qPrintable(whole.reason));
    for (const QImage& picture : sliced.pictures) {
      const double difference = MeanDifference(picture, whole.pictures.last());
      QVERIFY2(difference < 2.0, qPrintable(QString::number(difference)));
    }
  }

  // A picture shown smaller than the camera's is the whole picture made smaller, whichever way
  // the size is reached: halved, halved and then scaled, or scaled alone.
  void smallerPicturesAreTheWholePictureMadeSmaller_data() {
    QTest::addColumn<QSize>("shown");
    QTest::newRow("half") << QSize(160, 120);
    QTest::newRow("a quarter") << QSize(80, 60);
    QTest::newRow("under half") << QSize(100, 75);
    QTest::newRow("over half") << QSize(240, 180);
    QTest::newRow("half the width only") << QSize(160, 240);
  }
  void smallerPicturesAreTheWholePictureMadeSmaller() {
    QFETCH(QSize, shown);
    Watch small(shown);
    Watch whole;
    small.stream.Open(camera_->Url("/still").toStdString());
    whole.stream.Open(camera_->Url("/still").toStdString());
    QVERIFY2(small.WaitForPictures(2), qPrintable(small.reason));
    QVERIFY2(whole.WaitForPictures(2), qPrintable(whole.reason));
    QCOMPARE(small.pictures.last().size(), shown);
    const QImage expected =
        whole.pictures.last().scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Filters differ by a few levels; a misplaced plane or row differs by tens.
    const double difference = MeanDifference(small.pictures.last(), expected);
    QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));
  }

  void badInputFailsWithAReason_data() {
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such mount") << "/nothing-here"
                                   << "404";
    QTest::newRow("unknown codec") << "/unknown"
                                   << "対応していない映像形式";
    QTest::newRow("16384x16384") << "/huge"
                                 << "復号できません";
    QTest::newRow("garbage payload") << "/garbage"
                                     << "復号できません";
    QTest::newRow("the stream ends") << "/ends"
                                     << "終わりました";
  }
  void badInputFailsWithAReason() {
    QFETCH(QString, mount);
    QFETCH(QString, reason);
    Watch watch;
    watch.stream.Open(camera_->Url(mount).toStdString());
    QVERIFY(watch.WaitForFailure());
    QVERIFY2(watch.reason.contains(reason), qPrintable(watch.reason));
    QVERIFY(!watch.stream.Running());
  }

  void unusableUrlsAreRefusedAtOnce_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("no host") << "rtsp:///stream";
    QTest::newRow("TLS, whose certificate would go unchecked") << "rtsps://u:pw@127.0.0.1/stream";
  }
  // Refused, and held all the same: the session and each refresh then fail for that reason.
  void unusableUrlsAreRefusedAtOnce() {
    QFETCH(QString, url);
    Watch watch;
    QString refusal;
    try {
      watch.stream.Open(url.toStdString());
      QFAIL("opened");
    } catch (const Error& error) {
      refusal = error.what();
      QVERIFY(!refusal.contains(":pw@"));
    }
    QVERIFY(!watch.stream.Running());
    QCOMPARE(QString::fromStdString(watch.stream.Url()), url);
    for (int refresh = 0; refresh < 2; ++refresh) {
      QVERIFY(watch.WaitForFailure());
      QCOMPARE(watch.reason, refusal);
      watch.reason.clear();
      watch.stream.Refresh();
    }
  }

  void aServerThatIsNotRtspFailsWithAReason() {
    TestHttpServer http;
    http.Route("/", TestHttpServer::Response{});
    Watch watch;
    watch.stream.Open(("rtsp://127.0.0.1:" + QString::number(http.Port()) + "/").toStdString());
    QVERIFY(watch.WaitForFailure());
    QVERIFY2(!watch.reason.isEmpty(), "no reason");
  }

  // A zoom step changes only the size pictures are scaled to, within the same session.
  void aNewShownSizeKeepsTheSession() {
    Watch watch(QSize(80, 60));
    watch.stream.Open(camera_->Url("/h264-high").toStdString());
    QVERIFY2(watch.WaitForPictures(2), qPrintable(watch.reason));
    const int teardowns = camera_->Teardowns();
    watch.stream.SetShownSize(QSize(400, 300));
    QTRY_VERIFY_WITH_TIMEOUT(watch.pictures.last().size() == QSize(400, 300), PatienceMs(10'000));
    watch.stream.SetShownSize(QSize());
    QTRY_VERIFY_WITH_TIMEOUT(watch.pictures.last().size() == QSize(320, 240), PatienceMs(10'000));
    QCOMPARE(camera_->Teardowns(), teardowns);
    QVERIFY(watch.reason.isEmpty());
  }

  void closingSendsTeardown() {
    Watch watch;
    watch.stream.Open(camera_->Url("/h264-main").toStdString());
    QVERIFY2(watch.WaitForPictures(2), qPrintable(watch.reason));
    const int teardowns = camera_->Teardowns();
    watch.stream.Close();
    QVERIFY(!watch.stream.Running());
    QTRY_COMPARE_WITH_TIMEOUT(camera_->Teardowns(), teardowns + 1, PatienceMs(10'000));
  }

  // The snapshot is the newest decoded picture at its natural size, whatever size is shown.
  void snapshotIsAJpegAtTheNaturalSize() {
    Watch watch(QSize(80, 60));
    watch.stream.Open(camera_->Url("/h265").toStdString());
    QVERIFY2(watch.WaitForPictures(2), qPrintable(watch.reason));
    QByteArray jpeg;
    bool done = false;
    watch.stream.Snapshot([&](const QByteArray& bytes) {
      jpeg = bytes;
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, PatienceMs(10'000));
    TJPEGImage image;
    image.LoadFromBytes(jpeg);
    QCOMPARE(QSize(image.Width(), image.Height()), QSize(320, 240));
    QCOMPARE(image.Decode().size(), QSize(320, 240));
  }

 private:
  std::unique_ptr<RtspCamera> camera_;
};

QTEST_MAIN(VideoStreamTest)
#include "test_video_stream.moc"
