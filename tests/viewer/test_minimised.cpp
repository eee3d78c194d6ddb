#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "display/FetchDisplay.h"
#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {
const int kTimeoutMs = PatienceMs(30000);
}

// A minimised viewer rests: nothing is fetched on the timer until it is shown again, and then
// the picture is fetched at once.
class MinimisedTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    server_ = std::make_unique<TestHttpServer>();
    server_->Route("/cam.jpg", TestHttpServer::Content(MakeJpeg(ColourBlocks(320, 240))));
    UseDefaultUrl(server_->Url("/cam.jpg"));
    form_ = MakeViewer();
    form_->show();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Image1->Empty(), kTimeoutMs);
  }

  void cleanup() {
    form_.reset();
    server_.reset();
  }

  void noTimedFetchWhileMinimised() {
    display::SetRefreshInterval(form_->Self(), 100);
    const int before = server_->Requests("/cam.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(server_->Requests("/cam.jpg") >= before + 2, kTimeoutMs);
    QSignalSpy completed(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);

    form_->MinimizeClick();
    // A fetch already under way may still finish.
    QTest::qWait(300);
    const int resting = server_->Requests("/cam.jpg");
    QTest::qWait(1000);

    QCOMPARE(server_->Requests("/cam.jpg"), resting);
    QVERIFY(!form_->RefTimer->Enabled());
    QCOMPARE(form_->RefTimer->Interval(), 100u);
  }

  void restoredFetchesAtOnce() {
    // So long that any fetch seen here is the one the restore asks for.
    display::SetRefreshInterval(form_->Self(), 300'000);
    form_->MinimizeClick();
    // The window system confirms the new state later; let it, as a user's restore comes later too.
    QCoreApplication::processEvents();
    QVERIFY(!form_->RefTimer->Enabled());
    const int before = server_->Requests("/cam.jpg");

    form_->showNormal();

    QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/cam.jpg"), before + 1, kTimeoutMs);
    QVERIFY(form_->RefTimer->Enabled());
    QCOMPARE(form_->RefTimer->Interval(), 300'000u);
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QString(), kTimeoutMs);
  }

 private:
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(MinimisedTest)
#include "test_minimised.moc"
