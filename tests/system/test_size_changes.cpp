#include <QLabel>
#include <QTest>
#include <memory>

#include "platform/files/AppPaths.h"
#include "platform/picture/ImageControl.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

// The window's outer size at the starting zoom level (a half) for a picture of each size.
const QSize kWindowAt320x240(166, 137);
const QSize kWindowAt640x480(326, 257);
const QSize kWindowAt1280x720(646, 377);

QByteArray Part(const QByteArray& jpeg) {
  return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
}

// A stream whose first picture is 640 × 480, sent at once, and whose next one is 1280 × 720,
// sent slowly enough that the first is shown before it.
TestHttpServer::Response ResizingStream() {
  TestHttpServer::Response response;
  response.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}};
  response.body = Part(MakeJpeg(ColourBlocks(640, 480)));
  response.trickleFrom = response.body.size();
  response.body += Part(MakeJpeg(PhotoLike(1280, 720, 0.2, 3)));
  response.trickleBytes = 4096;
  response.trickleIntervalMs = 50;
  return response;
}

}  // namespace

// A camera that changes its picture size while it is shown: the window takes the new picture's
// proportions at its zoom level, as it does for a new channel, for a stream, a still picture
// fetched again, and an RTSP video alike.
class SizeChangesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    OverrideSettingsFilePath((home_->Path() + "/nanomiru.ini").toStdString());
    server_ = std::make_unique<TestHttpServer>();
    server_->Route("/stream", ResizingStream());
    const QByteArray vga = MakeJpeg(ColourBlocks(640, 480)), hd = MakeJpeg(ColourBlocks(1280, 720));
    server_->Route("/still.jpg", [this, vga, hd](const TestHttpServer::Request&) {
      return TestHttpServer::Content(server_->Requests("/still.jpg") == 1 ? vga : hd);
    });
    camera_ = std::make_unique<RtspCamera>();
    UseDefaultUrl(home_->FileUrl(home_->Write("builtin.jpg", MakeJpeg(ColourBlocks(320, 240)))));
  }

  void windowFollowsThePictureSize_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("then");
    QTest::newRow("MJPEG stream") << "stream" << kWindowAt640x480 << kWindowAt1280x720;
    QTest::newRow("still picture fetched again")
        << "still" << kWindowAt640x480 << kWindowAt1280x720;
    QTest::newRow("RTSP video") << "rtsp" << kWindowAt320x240 << kWindowAt640x480;
  }
  void windowFollowsThePictureSize() {
    QFETCH(QString, kind);
    QFETCH(QSize, first);
    QFETCH(QSize, then);
    if (kind == "rtsp" && !camera_->Available()) {
      QSKIP("GStreamer's RTSP server for Python is not installed");
    }
    const QString url = kind == "rtsp"    ? camera_->Url("/resize")
                        : kind == "still" ? server_->Url("/still.jpg")
                                          : server_->Url("/stream");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10'000));
    dialogs.Answer(true, url.toStdString());
    dialogs.Answer(true, "300");

    form->PopMnuUrlPlus->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(form->size(), first, ServerWaitMs());
    if (kind == "still") form->PopMnuRef->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(form->size(), then, ServerWaitMs());
    QCOMPARE(form->ErrLbl->text(), QString());
    // The picture fills the window as it did before the change.
    QCOMPARE(form->Image1->size(), then - QSize(6, 17));
    QVERIFY(dialogs.Shown().size() == 2);
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<RtspCamera> camera_;
};

QTEST_MAIN(SizeChangesTest)
#include "test_size_changes.moc"
