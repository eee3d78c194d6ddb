#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "channels/Channels.h"
#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "platform/picture/ImageControl.h"
#include "platform/picture/JpegImage.h"
#include "platform/ui/Dialogs.h"
#include "platform/video/VideoStream.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

namespace {

// Long enough that no timed refresh or watchdog interferes unless a test asks for it.
constexpr int kRefreshMs = 300'000;

}  // namespace

// RTSP cameras as channels of the viewer: shown like a live MJPEG stream in the same window,
// sized from the video's natural size, with "!" and its reason, the watchdog, reconnects, Cap,
// and a session that ends when the window rests.
class RtspChannelsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    camera_ = std::make_unique<RtspCamera>();
    if (!camera_->Available()) QSKIP("GStreamer's RTSP server for Python is not installed");
    home_ = std::make_unique<TemporaryHome>();
    QVERIFY(QDir().mkpath(home_->Path() + "/Desktop"));
    OverrideSettingsFilePath(SettingsFile().toStdString());
    UseDefaultUrl(home_->FileUrl(home_->Write("builtin.jpg", MakeJpeg(ColourBlocks(64, 48)))));
    form_ = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Image1->Empty(), PatienceMs(10'000));
    DriveRefreshesByHand(*form_, kRefreshMs);
  }

  void cleanup() {
    if (form_) ResetAfterTest(*form_, kRefreshMs);
  }

  void cleanupTestCase() { form_.reset(); }

  // A new RTSP channel takes its natural size from the video, and a zoom step only changes the
  // scale of its pictures: the session goes on, and the pictures come at the new size.
  void channelIsShownAndZoomed() {
    QSignalSpy pictures(form_->Video1, &TVideoStream::PictureReady);
    Open(camera_->Url("/h264-high"));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 3, ServerWaitMs());
    QCOMPARE(form_->ErrLbl->text(), QString());
    QCOMPARE(form_->Image1->PictureSize(), QSize(320, 240));
    form_->ImgSizeCap();
    QCOMPARE(QSize(form_->state.ImgW, form_->state.ImgH), QSize(320, 240));

    const int teardowns = camera_->Teardowns();
    const QSize before = form_->Image1->size();
    form_->LBtnClick();
    QVERIFY(form_->Image1->size() != before);
    const QSize shown = form_->Image1->ShownSize();
    QTRY_COMPARE_WITH_TIMEOUT(form_->Image1->Picture().size(), shown, ServerWaitMs());
    QCOMPARE(camera_->Teardowns(), teardowns);
    QVERIFY(form_->Video1->Running());
    form_->SBtnClick();
  }

  void wrongPasswordIsMarkedWithItsReason() {
    const QString password = "wrong@pass!";
    Open(camera_->SecretUrl(true, "cam:" + QUrl::toPercentEncoding(password)));
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QStringLiteral("!"), ServerWaitMs());
    QVERIFY2(form_->ErrLbl->toolTip().contains("認証"), qPrintable(form_->ErrLbl->toolTip()));
    QVERIFY(!form_->ErrLbl->toolTip().contains("pass"));
  }

  // A new channel the RTSP client cannot open, added while a camera is shown: the error box says
  // why, in the words "!" then shows, and the channel stays, saved, failing on each refresh; the
  // camera before it is let go.
  void refusedAddFailsAsItsOwnChannel_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("TLS") << "rtsps://127.0.0.1/live";
    QTest::newRow("no host") << "rtsp:///live";
  }
  void refusedAddFailsAsItsOwnChannel() {
    QFETCH(QString, url);
    QSignalSpy pictures(form_->Video1, &TVideoStream::PictureReady);
    Open(camera_->Url("/h264-high"));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 2, ServerWaitMs());
    const int teardowns = camera_->Teardowns();
    ScriptedDialogs dialogs;
    dialogs.Answer(true, url.toStdString());
    dialogs.Answer(true, "10");
    QSignalSpy ended(form_->Feed1, &TFeed::Ended);

    form_->PopMnuUrlPlus->trigger();
    QCOMPARE(dialogs.Shown().size(), std::size_t(3));
    QCOMPARE(dialogs.Shown()[2].kind, DialogKind::Error);
    const QString reason = QString::fromStdString(dialogs.Shown()[2].text);
    QVERIFY2(reason.contains(url), qPrintable(reason));
    const ViewerState& S = form_->state;
    QCOMPARE(QString::fromStdString(S.CurUrl), url);
    TIniFile saved(SettingsFile().toStdString());
    const std::string key = "URL" + std::to_string(S.CHNo);
    QCOMPARE(QString::fromStdString(saved.ReadString("Channel", key, "")), url);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->Teardowns() > teardowns, ServerWaitMs());

    for (int fetch = 1; fetch <= 2; ++fetch) {
      QTRY_COMPARE_WITH_TIMEOUT(ended.count(), fetch, ServerWaitMs());
      QCOMPARE(form_->ErrLbl->text(), QStringLiteral("!"));
      const std::string tip = form_->ErrLbl->toolTip().toStdString();
      QCOMPARE(QString::fromStdString(ErrorBoxText(tip)), reason);
      QVERIFY(form_->Image1->Empty());
      QVERIFY(!form_->Video1->Running());
      form_->RefTimerTimer();
    }
    QCOMPARE(dialogs.Shown().size(), std::size_t(3));
  }

  // A camera that keeps its session but sends no more video is caught by the watchdog, with
  // "!" and its reason; the next refresh opens it again.
  void stallIsCaughtByTheWatchdog() {
    QSignalSpy pictures(form_->Video1, &TVideoStream::PictureReady);
    Open(camera_->Url("/stall"));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 1, ServerWaitMs());
    QCOMPARE(form_->ErrLbl->text(), QString());

    form_->StpTimer->SetEnabled(true);
    form_->StpTimerTimer();
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QStringLiteral("!"), ServerWaitMs());
    QVERIFY(form_->ErrLbl->toolTip().contains("時間切れ"));
    QVERIFY(!form_->Video1->Running());

    const int before = pictures.count();
    form_->RefTimerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() > before, ServerWaitMs());
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QString(), ServerWaitMs());
  }

  // A camera that reboots: the session fails with "!", and the next refresh after it is back
  // shows it again.
  void rebootedCameraIsReconnectedByTheNextRefresh() {
    QSignalSpy pictures(form_->Video1, &TVideoStream::PictureReady);
    Open(camera_->Url("/h265"));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 2, ServerWaitMs());
    camera_->Restart();
    QVERIFY(camera_->Available());
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QStringLiteral("!"), ServerWaitMs());

    const int before = pictures.count();
    form_->RefTimerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() > before, ServerWaitMs());
    QTRY_COMPARE_WITH_TIMEOUT(form_->ErrLbl->text(), QString(), ServerWaitMs());
  }

  // Cap saves the picture on show at the video's natural size, over no second connection.
  void capSavesTheNaturalSizePicture() {
    QSignalSpy pictures(form_->Video1, &TVideoStream::PictureReady);
    Open(camera_->Url("/mjpeg"));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 2, ServerWaitMs());
    const int teardowns = camera_->Teardowns();
    form_->CapBtnClick();
    const QString desktop = home_->Path() + "/Desktop";
    QTRY_COMPARE_WITH_TIMEOUT(QDir(desktop).entryList(QDir::Files).size(), 1, ServerWaitMs());
    const QString name = QDir(desktop).entryList(QDir::Files).front();
    QVERIFY2(name.startsWith("NanoMi_") && name.endsWith(".jpg"), qPrintable(name));
    TJPEGImage saved;
    saved.LoadFromFile((desktop + "/" + name).toStdString());
    QCOMPARE(QSize(saved.Width(), saved.Height()), QSize(320, 240));
    QVERIFY(QFile::remove(desktop + "/" + name));
    QCOMPARE(camera_->Teardowns(), teardowns);
  }

  // Stop, another channel and a minimised window each end the session with a TEARDOWN;
  // showing the window again opens it again.
  void sessionsEndWithTeardown() {
    QSignalSpy pictures(form_->Video1, &TVideoStream::PictureReady);
    Open(camera_->Url("/h264-main"));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 2, ServerWaitMs());
    int teardowns = camera_->Teardowns();
    form_->PopMnuStpClick();
    QVERIFY(!form_->Video1->Running());
    QTRY_COMPARE_WITH_TIMEOUT(camera_->Teardowns(), teardowns + 1, ServerWaitMs());
    QCOMPARE(form_->ErrLbl->text(), QString());

    form_->PopMnuRefClick();
    QTRY_VERIFY_WITH_TIMEOUT(form_->Video1->Running() && pictures.count() >= 4, ServerWaitMs());
    form_->show();
    teardowns = camera_->Teardowns();
    form_->MinimizeClick();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Video1->Running(), ServerWaitMs());
    QTRY_COMPARE_WITH_TIMEOUT(camera_->Teardowns(), teardowns + 1, ServerWaitMs());
    form_->showNormal();
    const int shown = pictures.count();
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() > shown, ServerWaitMs());
    form_->hide();

    teardowns = camera_->Teardowns();
    Open(home_->FileUrl(home_->Path() + "/builtin.jpg"));
    QVERIFY(!form_->Video1->Running());
    QTRY_COMPARE_WITH_TIMEOUT(camera_->Teardowns(), teardowns + 1, ServerWaitMs());
    QTRY_COMPARE_WITH_TIMEOUT(form_->Image1->PictureSize(), QSize(64, 48), ServerWaitMs());
  }

 private:
  void Open(const QString& url) {
    form_->state.CurUrl = url.toStdString();
    form_->Feed1->Open(form_->state.CurUrl);
  }

  QString SettingsFile() const { return home_->Path() + "/settings/nanomiru.ini"; }

  std::unique_ptr<RtspCamera> camera_;
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(RtspChannelsTest)
#include "test_rtsp_channels.moc"
