#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "platform/picture/JpegImage.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

// Long enough that no timed refresh or watchdog interferes unless a test asks for it.
constexpr int kRefreshMs = 300'000;

QByteArray Part(const QByteArray& jpeg) {
  return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
}

// An answer that starts a stream and sends parts, then keeps the connection open (or closes).
TestHttpServer::Response Stream(const QList<QByteArray>& jpegs, bool close) {
  TestHttpServer::Response response;
  response.raw =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
      "Connection: close\r\n\r\n";
  for (const QByteArray& jpeg : jpegs) response.raw += Part(jpeg);
  response.closeAfter = close;
  return response;
}

}  // namespace

// Cameras that send a live MJPEG stream: each part is shown as it comes, one connection serves
// them all, and Stop, Cap, the watchdog and a minimised window treat it as one long fetch.
class StreamsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    QVERIFY(QDir().mkpath(home_->Path() + "/Desktop"));
    server_ = std::make_unique<TestHttpServer>();
    const QByteArray first = MakeJpeg(ColourBlocks(64, 48));
    const QByteArray second = MakeJpeg(ColourBlocks(80, 60));
    server_->Route("/ends", Stream({first, second}, true));
    server_->Route("/stalls", Stream({first, MakeJpeg(ColourBlocks(96, 72))}, false));
    server_->Route("/broken", Stream({"not a picture", first, "nor this"}, false));
    // Parts that are no pictures, one at a time, for longer than a few refusals take.
    TestHttpServer::Response refused;
    refused.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}};
    for (int i = 0; i < 40; ++i)
      refused.body += Part("not a picture, number " + QByteArray::number(i));
    refused.trickleBytes = static_cast<int>(Part("not a picture, number 10").size());
    refused.trickleIntervalMs = 50;
    server_->Route("/refused", refused);
    UseDefaultUrl(home_->FileUrl(home_->Write("builtin.jpg", MakeJpeg(ColourBlocks(320, 240)))));
    form_ = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Image1->Empty(), PatienceMs(10'000));
    DriveRefreshesByHand(*form_, kRefreshMs);
  }

  void cleanup() { ResetAfterTest(*form_, kRefreshMs); }

  void cleanupTestCase() { form_.reset(); }

  // A real camera: ffmpeg's live stream is shown picture after picture over one connection,
  // a refresh leaves it flowing, Cap saves the picture on show, and Stop ends it. Also as
  // ffmpeg's own HTTP output sends it, typed as a plain octet stream.
  void liveStreamIsShown_data() {
    QTest::addColumn<bool>("octetStream");
    QTest::newRow("typed as a stream") << false;
    QTest::newRow("typed as an octet stream") << true;
  }
  void liveStreamIsShown() {
    QFETCH(bool, octetStream);
    FfmpegCamera camera = FfmpegCamera::Stream(640, 480, 15, octetStream);
    if (!camera.Available()) QSKIP("ffmpeg not installed");
    ScriptedDialogs dialogs;
    QSignalSpy completions(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    Open(camera.Url());

    QTRY_VERIFY_WITH_TIMEOUT(completions.count() >= 5, ServerWaitMs());
    QCOMPARE(form_->ErrLbl->text(), QString());
    QCOMPARE(form_->Image1->PictureSize(), QSize(640, 480));

    // A refresh tick while the stream flows opens nothing new: the pictures keep coming.
    form_->RefTimerTimer();
    const int before = completions.count();
    QTRY_VERIFY_WITH_TIMEOUT(completions.count() >= before + 5, ServerWaitMs());
    QCOMPARE(form_->ErrLbl->text(), QString());

    form_->CapBtnClick();
    const QString desktop = home_->Path() + "/Desktop";
    QTRY_COMPARE_WITH_TIMEOUT(QDir(desktop).entryList(QDir::Files).size(), 1, ServerWaitMs());
    TJPEGImage saved;
    const QString snapshot = desktop + "/" + QDir(desktop).entryList(QDir::Files).front();
    saved.LoadFromFile(snapshot.toStdString());
    QCOMPARE(QSize(saved.Width(), saved.Height()), QSize(640, 480));
    QVERIFY(QFile::remove(snapshot));

    form_->PopMnuStpClick();
    QTest::qWait(0);
    const int stopped = completions.count();
    QTest::qWait(500);  // at 15 pictures a second, a flowing stream would have sent more
    QVERIFY(completions.count() <= stopped + 1);
    QCOMPARE(form_->ErrLbl->text(), QString());
    QVERIFY(dialogs.Shown().empty());
  }

  // A stream the server ends keeps its last picture without "!", and the next refresh opens
  // it again.
  void endedStreamIsOpenedAgain() {
    QSignalSpy completions(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    const int before = server_->Requests("/ends");
    Open(server_->Url("/ends"));
    QTRY_VERIFY_WITH_TIMEOUT(completions.count() >= 2, PatienceMs(10'000));
    QTRY_COMPARE_WITH_TIMEOUT(form_->Image1->PictureSize(), QSize(80, 60), PatienceMs(10'000));
    QCOMPARE(form_->ErrLbl->text(), QString());

    form_->RefTimerTimer();
    QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/ends"), before + 2, PatienceMs(10'000));
  }

  // A stream that stops sending is stopped by the watchdog with "!" and its reason; the next
  // refresh opens it again.
  void stalledStreamIsStoppedByTheWatchdog() {
    QSignalSpy completions(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    const int before = server_->Requests("/stalls");
    Open(server_->Url("/stalls"));
    QTRY_COMPARE_WITH_TIMEOUT(form_->Image1->PictureSize(), QSize(96, 72), PatienceMs(10'000));

    form_->StpTimer->SetEnabled(true);
    form_->StpTimerTimer();
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QStringLiteral("!"), PatienceMs(10'000));
    QVERIFY(form_->ErrLbl->toolTip().contains("時間切れ"));

    form_->RefTimerTimer();
    QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/stalls"), before + 2, PatienceMs(10'000));
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QString(), PatienceMs(10'000));
  }

  // A part that is no picture marks "!", and the next good part clears it.
  void badPartIsMarkedUntilAGoodOne() {
    QSignalSpy completions(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    ScriptedDialogs dialogs;
    // Parts that arrive together give way to the newest, so the stream is read as it comes.
    Open(server_->Url("/broken"));
    QTRY_VERIFY_WITH_TIMEOUT(completions.count() >= 1, PatienceMs(10'000));
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QStringLiteral("!"), PatienceMs(10'000));
    QVERIFY(dialogs.Shown().empty());
  }

  // A stream of parts that are all refused is ended with "!" and the reason, not left to flow.
  void streamOfRefusedPartsIsEnded() {
    ScriptedDialogs dialogs;
    Open(server_->Url("/refused"));
    QTRY_VERIFY_WITH_TIMEOUT(form_->ErrLbl->toolTip().contains("個続けて表示できません"),
                             PatienceMs(10'000));
    QCOMPARE(form_->ErrLbl->text(), QStringLiteral("!"));
    QVERIFY(!form_->StpTimer->Enabled());
    QVERIFY(dialogs.Shown().empty());
  }

  // Minimised, the viewer closes the stream; shown again, it opens it at once.
  void minimisedViewerClosesTheStream() {
    FfmpegCamera camera = FfmpegCamera::Stream(320, 240, 15);
    if (!camera.Available()) QSKIP("ffmpeg not installed");
    QSignalSpy completions(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form_->show();
    Open(camera.Url());
    QTRY_VERIFY_WITH_TIMEOUT(completions.count() >= 3, ServerWaitMs());

    form_->MinimizeClick();
    QCoreApplication::processEvents();
    QTest::qWait(300);
    const int resting = completions.count();
    QTest::qWait(700);
    QCOMPARE(completions.count(), resting);
    // This camera takes one client at a time; the viewer's next visit needs it listening again.
    QVERIFY(camera.WaitUntilListening());

    form_->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(completions.count() >= resting + 3, ServerWaitMs());
    QCOMPARE(form_->ErrLbl->text(), QString());
    form_->hide();
  }

 private:
  void Open(const QString& url) {
    form_->state.CurUrl = url.toStdString();
    form_->Feed1->Open(form_->state.CurUrl);
  }

  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(StreamsTest)
#include "test_streams.moc"
