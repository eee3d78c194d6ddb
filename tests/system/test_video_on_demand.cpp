#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <memory>

#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

constexpr int kRefreshMs = 300'000;

// Whether this process has a file mapped whose path holds text.
bool Mapped(const QByteArray& text) {
  QFile maps("/proc/self/maps");
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(text);
}

}  // namespace

// The viewer loads FFmpeg only for a live video: HTTP channels are shown without the video
// module or any of FFmpeg's libraries in the process, and the first RTSP channel loads them.
class VideoOnDemandTest : public QObject {
  Q_OBJECT

 private slots:
  void httpChannelsNeverLoadTheVideoModule() {
    TemporaryHome home;
    TestHttpServer http;
    http.Route("/cam.jpg", TestHttpServer::Content(MakeJpeg(ColourBlocks(64, 48))));
    const QString url = "http://127.0.0.1:" + QString::number(http.Port()) + "/cam.jpg";
    UseDefaultUrl(url);
    std::unique_ptr<TForm1> form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10'000));
    DriveRefreshesByHand(*form, kRefreshMs);
    form->RefTimerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(http.Requests("/cam.jpg") >= 2, PatienceMs(10'000));
    QVERIFY(!Mapped("nanomiru-video"));
    QVERIFY(!Mapped("libavcodec"));

    // A camera that is not there: the module is loaded for it, and the session fails as usual.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString rtsp = "rtsp://127.0.0.1:" + QString::number(closed.serverPort()) + "/live";
    closed.close();
    form->state.CurUrl = rtsp.toStdString();
    form->Feed1->Open(form->state.CurUrl);
    QTRY_COMPARE_WITH_TIMEOUT(form->ErrLbl->text(), QStringLiteral("!"), PatienceMs(15'000));
    QVERIFY2(form->ErrLbl->toolTip().contains("接続できません"),
             qPrintable(form->ErrLbl->toolTip()));
    QVERIFY(Mapped("nanomiru-video"));
    QVERIFY(Mapped("libavcodec"));
  }
};

QTEST_MAIN(VideoOnDemandTest)
#include "test_video_on_demand.moc"
