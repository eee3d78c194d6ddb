// Cap after a step between channels of each kind (a still picture, a live MJPEG stream, a live
// RTSP video), each served by a real server: what is saved is always the picture of the channel
// stepped to, never one the camera stepped from left behind.
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "platform/files/AppPaths.h"
#include "platform/net/SnapshotDownload.h"
#include "platform/picture/ImageControl.h"
#include "platform/picture/JpegImage.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

// Long enough that no timed refresh or watchdog interferes.
constexpr int kRefreshMs = 300'000;

// Each kind of channel shows a picture of a size of its own, so a saved picture tells whose it is.
const QSize kStillSize(64, 48);
const QSize kStreamSize(160, 120);
const QSize kVideoSize(320, 240);

QSize SizeOf(const QString& kind) {
  return kind == "still" ? kStillSize : kind == "stream" ? kStreamSize : kVideoSize;
}

}  // namespace

class SnapshotSourcesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    OverrideSettingsFilePath((home_->Path() + "/nanomiru.ini").toStdString());
    QVERIFY(QDir().mkpath(home_->Path() + "/Desktop"));
    UseDefaultUrl(
        home_->FileUrl(home_->Write("pictures/builtin.jpg", MakeJpeg(ColourBlocks(32, 24)))));
    video_ = std::make_unique<RtspCamera>();
    if (!video_->Available()) QSKIP("GStreamer's RTSP server for Python is not installed");
    still_.Route(
        "/still.jpg",
        TestHttpServer::Content(MakeJpeg(ColourBlocks(kStillSize.width(), kStillSize.height()))));
  }

  void init() {
    QDir desktop(Desktop());
    for (const QString& old : desktop.entryList(QDir::Files)) desktop.remove(old);
  }

  // From one kind of channel to another: Cap at once, before the new channel has shown a
  // picture, saves nothing of the old one (a still picture is downloaded anew; a video with no
  // picture yet saves nothing, and says so); Cap once it has shown one saves that.
  void capSavesTheChannelSteppedTo_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("still to stream") << "still"
                                     << "stream";
    QTest::newRow("stream to still") << "stream"
                                     << "still";
    QTest::newRow("stream to video") << "stream"
                                     << "video";
    QTest::newRow("video to stream") << "video"
                                     << "stream";
    QTest::newRow("video to still") << "video"
                                    << "still";
    QTest::newRow("still to video") << "still"
                                    << "video";
  }
  void capSavesTheChannelSteppedTo() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    // ffmpeg's stream takes one client; its picture is the test pattern.
    FfmpegCamera stream = FfmpegCamera::Stream(kStreamSize.width(), kStreamSize.height(), 10);
    if (!stream.Available()) QSKIP("ffmpeg is not installed");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), ServerWaitMs());
    DriveRefreshesByHand(*form, kRefreshMs);
    const auto urlOf = [&](const QString& kind) {
      return (kind == "still"    ? still_.Url("/still.jpg")
              : kind == "stream" ? stream.Url()
                                 : video_->Url("/h264-high"))
          .toStdString();
    };
    form->program.CHUrl[2] = urlOf(from);
    form->program.CHTime[2] = kRefreshMs;
    form->program.CHUrl[3] = urlOf(to);
    form->program.CHTime[3] = kRefreshMs;
    DriveRefreshesByHand(*form, kRefreshMs);

    form->CHUpSub();
    QTRY_COMPARE_WITH_TIMEOUT(form->Image1->PictureSize(), SizeOf(from), ServerWaitMs());
    form->CHUpSub();
    QSignalSpy finished(form->DomEvent1, &TDomEvent::Finished);
    // A second client of the stream would only be turned away.
    const bool atOnce = to != "stream";
    if (atOnce) {
      form->CapBtnClick();
      QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, ServerWaitMs());
    }
    QTRY_COMPARE_WITH_TIMEOUT(form->Image1->PictureSize(), SizeOf(to), ServerWaitMs());
    form->CapBtnClick();

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), atOnce ? 2 : 1, ServerWaitMs());
    const QStringList files = QDir(Desktop()).entryList(QDir::Files);
    QCOMPARE(files.size(), to == "still" ? 2 : 1);
    for (const QString& name : files) {
      TJPEGImage saved;
      saved.LoadFromFile((Desktop() + "/" + name).toStdString());
      QCOMPARE(QSize(saved.Width(), saved.Height()), SizeOf(to));
    }
    if (to == "video") {
      QCOMPARE(dialogs.Texts().size(), std::size_t(1));
      QVERIFY2(QString::fromStdString(dialogs.Texts().front()).contains("まだ届いていません"),
               dialogs.Texts().front().c_str());
    } else {
      QVERIFY(dialogs.Shown().empty());
    }
    ResetAfterTest(*form, kRefreshMs);
  }

 private:
  QString Desktop() const { return QString::fromStdString(GetDesktopPath()); }

  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<RtspCamera> video_;
  TestHttpServer still_;
};

QTEST_MAIN(SnapshotSourcesTest)
#include "test_snapshot_sources.moc"
