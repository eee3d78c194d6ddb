/*
 * Measures whether opening and closing viewer windows leaks. One Program and one ViewerProgram
 * live through the whole loop, and their first window is never closed, so it serves as opener in
 * each cycle. A cycle opens the extra windows, waits for their pictures, closes them and waits
 * until they are destroyed. Resource counts taken at the end of an early cycle are the baseline
 * for those read after the last one.
 */
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <memory>

#include "platform/files/AppPaths.h"
#include "platform/picture/ImageControl.h"
#include "platform/video/VideoStream.h"
#include "state/Program.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessStats.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"
#include "viewer/ViewerProgram.h"

namespace {

constexpr int kCycles = 200;
constexpr int kSettleCycles = 20;
// Growth is counted over the 180 cycles after the baseline, so this allows about 23 KB a cycle
// (4194304 / 180).
constexpr std::int64_t kMaxGrowth = 4 * 1024 * 1024;

}  // namespace

// Hundreds of windows opened from the menu and closed again, each on a camera of its own (an
// HTTP picture, and a live RTSP video where GStreamer's server is installed), leave descriptors,
// threads and memory as they were after the first ones; each closed window's video session ends
// with a TEARDOWN, and the first window runs on throughout.
class WindowsSoakTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    OverrideSettingsFilePath(home_->Path().toStdString() + "/nanomiru.ini");
    server_ = std::make_unique<TestHttpServer>();
    server_->Route("/live/cam.jpg", TestHttpServer::Content(MakeJpeg(ColourBlocks(320, 240))));
    server_->Route("/user.jpg", TestHttpServer::Content(MakeJpeg(ColourBlocks(640, 480))));
    UseDefaultUrl(server_->Url("/live/cam.jpg"));
    rtsp_ = std::make_unique<RtspCamera>();
  }

  void openAndCloseCycles() {
    ScriptedDialogs dialogs;
    // Declared before the window list that refers to it, and so destroyed after it.
    Program program;
    ViewerProgram windows(program);
    windows.Start();
    TForm1& first = *windows.Windows().front();
    QTRY_VERIFY_WITH_TIMEOUT(!first.Image1->Empty(), PatienceMs(10000));
    // The first window holds channel 1 and a new window takes the next channel that none shows, so
    // the cycle's windows land on 2 and then 3. Closing them frees both for the next cycle.
    program.CHUrl[2] = server_->Url("/user.jpg").toStdString();
    program.CHTime[2] = 30000;
    const bool video = rtsp_->Available();
    if (video) {
      program.CHUrl[3] = rtsp_->Url("/h264-main").toStdString();
      program.CHTime[3] = 30000;
    }
    const std::size_t perCycle = video ? 2 : 1;

    std::int64_t resident = 0;
    int descriptors = 0;
    int threads = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      // A QPointer turns null when its window is destroyed, which lets the loop below tell a
      // deleted window from one merely hidden.
      std::vector<QPointer<TForm1>> opened;
      for (std::size_t i = 0; i < perCycle; ++i) {
        windows.OpenBeside(first);
        opened.emplace_back(windows.Windows().back());
      }
      QCOMPARE(windows.Windows().size(), perCycle + 1);
      for (const QPointer<TForm1>& window : opened) {
        QTRY_VERIFY_WITH_TIMEOUT(!window->Image1->Empty(), PatienceMs(10000));
        QVERIFY2(window->ErrLbl->text().isEmpty(), qPrintable(window->ErrLbl->toolTip()));
      }
      // Read before closing, since the count runs on over all cycles; only one window per cycle
      // has a video, hence exactly one more.
      const int teardowns = video ? rtsp_->Teardowns() : 0;
      for (const QPointer<TForm1>& window : opened) QVERIFY(window->close());
      for (const QPointer<TForm1>& window : opened) {
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), PatienceMs(5000));
      }
      if (video) {
        QTRY_COMPARE_WITH_TIMEOUT(rtsp_->Teardowns(), teardowns + 1, ServerWaitMs());
      }
      // Sampled once the cycle's windows are gone, so the baseline holds the first window alone,
      // as the final readings do.
      if (cycle == kSettleCycles) {
        resident = ResidentBytes();
        descriptors = OpenFileDescriptors();
        threads = ThreadCount();
      }
    }

    QCOMPARE(windows.Windows().size(), std::size_t(1));
    QVERIFY(first.isVisible());
    QVERIFY(first.ErrLbl->text().isEmpty());
    const std::int64_t growth = ResidentBytes() - resident;
    qInfo("%d cycles, %lld bytes of resident memory grown after the first %d", kCycles,
          static_cast<long long>(growth), kSettleCycles);
    // A sanitizer may hold back freed memory, so growth is then only logged; descriptors and
    // threads are still checked.
    if (!qEnvironmentVariableIsSet("NANOMIRU_SANITIZED")) {
      QVERIFY2(growth < kMaxGrowth, qPrintable(QString::number(growth)));
    }
    // Connections and helper threads may end a moment after their window.
    QVERIFY2(SeenWithin([&] { return OpenFileDescriptors() <= descriptors; }, PatienceMs(5000)),
             qPrintable(QString::number(OpenFileDescriptors())));
    QVERIFY2(SeenWithin([&] { return ThreadCount() <= threads; }, PatienceMs(5000)),
             qPrintable(QString::number(ThreadCount())));
    QVERIFY(dialogs.Shown().empty());
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<RtspCamera> rtsp_;
};

QTEST_MAIN(WindowsSoakTest)
#include "test_windows_soak.moc"
