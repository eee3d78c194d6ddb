#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <memory>

#include "platform/files/AppPaths.h"
#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "platform/video/VideoStream.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

// The shortest refresh interval a channel may have, in seconds.
constexpr int kIntervalSeconds = 5;
constexpr int kIntervalMs = kIntervalSeconds * 1000;
// How late "!" may come after an interval without pictures, on a quick idle machine.
constexpr int kLateMs = 500;

QByteArray Part(const QByteArray& jpeg) {
  return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
}

// The pictures a stream sends before it stops: three parts, sent at once.
QByteArray FirstParts() {
  QByteArray parts;
  for (int i = 0; i < 3; ++i) parts += Part(MakeJpeg(ColourBlocks(64 + 16 * i, 48)));
  return parts;
}

// A stream that sends its first parts, then a part that never ends: a byte of it a second, so
// the connection is never idle.
TestHttpServer::Response DrippingStream() {
  TestHttpServer::Response response;
  response.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}};
  response.body = FirstParts();
  response.trickleFrom = response.body.size();
  response.body += "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + QByteArray(100'000, 'x');
  response.trickleBytes = 1;
  response.trickleIntervalMs = 1000;
  return response;
}

// A stream that sends its first parts, then nothing while its connection stays open.
TestHttpServer::Response SilentStream() {
  TestHttpServer::Response response;
  response.raw =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n" +
      FirstParts();
  return response;
}

}  // namespace

// A camera whose pictures stop while its connection stays open, busy or silent: "!" comes one
// refresh interval after the last picture shown, not later, and not before.
class StalledStreamsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<TestHttpServer>();
    OverrideSettingsFilePath((home_->Path() + "/nanomiru.ini").toStdString());
    server_->Route("/drips", DrippingStream());
    server_->Route("/silent", SilentStream());
    camera_ = std::make_unique<RtspCamera>();
    UseDefaultUrl(home_->FileUrl(home_->Write("builtin.jpg", MakeJpeg(ColourBlocks(320, 240)))));
  }

  // The MJPEG camera sends pictures, then drips a byte a second into a part that never ends,
  // or sends nothing more; the RTSP camera sends ten pictures, then only its sender reports
  // while the session lives on.
  void markedOneIntervalAfterTheLastPicture_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("rtsp");
    QTest::newRow("MJPEG dripping a byte a second") << "/drips" << false;
    QTest::newRow("MJPEG silent") << "/silent" << false;
    QTest::newRow("RTSP session kept open") << "/stall" << true;
  }
  void markedOneIntervalAfterTheLastPicture() {
    QFETCH(QString, path);
    QFETCH(bool, rtsp);
    if (rtsp && !camera_->Available()) QSKIP("GStreamer's RTSP server for Python is not installed");
    const QString url = rtsp ? camera_->Url(path) : server_->Url(path);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10'000));
    QElapsedTimer clock;
    clock.start();
    qint64 lastPicture = -1;
    int pictures = 0;
    const auto shown = [&] {
      lastPicture = clock.elapsed();
      ++pictures;
    };
    connect(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete, this,
            [&](const DownloadOutcome& outcome) {
              if (!outcome.part.isEmpty()) shown();
            });
    connect(form->Video1, &TVideoStream::PictureReady, this, shown);
    dialogs.Answer(true, url.toStdString());
    dialogs.Answer(true, std::to_string(kIntervalSeconds));

    form->PopMnuUrlPlus->trigger();
    QVERIFY(SeenWithin([&] { return pictures > 0; }, ServerWaitMs()));
    QVERIFY(SeenWithin([&] { return form->ErrLbl->text() == QStringLiteral("!"); },
                       PatienceMs(3 * kIntervalMs)));
    const qint64 quiet = clock.elapsed() - lastPicture;

    const QString what = QString("\"!\" %1 ms after the last of %2 pictures: %3")
                             .arg(quiet)
                             .arg(pictures)
                             .arg(form->ErrLbl->toolTip());
    QVERIFY2(quiet <= kIntervalMs + PatienceMs(kLateMs), qPrintable(what));
    QVERIFY2(quiet >= kIntervalMs - 100, qPrintable(what));
    QVERIFY2(form->ErrLbl->toolTip().contains("時間切れ"), qPrintable(what));
    disconnect(form->UIWebBrowser1, nullptr, this, nullptr);
    disconnect(form->Video1, nullptr, this, nullptr);
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<RtspCamera> camera_;
};

QTEST_MAIN(StalledStreamsTest)
#include "test_stalled_streams.moc"
