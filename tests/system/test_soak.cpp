#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/files/AtomicFile.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/UrlCache.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessStats.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

constexpr int kCycles = 2000;
constexpr int kSettleCycles = 100;
constexpr int kPictures = 5;
constexpr std::int64_t kMaxGrowth = 2 * 1024 * 1024;

}  // namespace

// Thousands of refreshes of a camera whose full-HD picture changes every time, through the
// window's own handlers, leave memory, descriptors and files as they were after the first ones.
class SoakTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<TestHttpServer>();
    for (int i = 0; i < kPictures; ++i) {
      pictures_.push_back(MakeJpeg(PhotoLike(1920, 1080, 0.05, 100 + i), 80));
    }
    server_->Route("/live/cam.jpg", [this](const TestHttpServer::Request&) {
      TestHttpServer::Response response;
      response.headers = {{"Content-Type", "image/jpeg"}};
      response.body = pictures_[served_++ % pictures_.size()];
      return response;
    });
    UseDefaultUrl(server_->Url("/live/cam.jpg"));
  }

  void refreshCycles() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    form->RefTimer->SetEnabled(false);
    const QString cacheFolder = QString::fromStdString(CacheFolder());

    std::int64_t resident = 0;
    int descriptors = 0;
    QStringList files;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
      form->RefTimerTimer();
      QVERIFY(completed.wait(PatienceMs(10000)));
      QVERIFY2(form->ErrLbl->text().isEmpty(), qPrintable(form->ErrLbl->toolTip()));
      QVERIFY(completed.at(0).at(0).value<DownloadOutcome>().changed);
      QCOMPARE(form->Image1->PictureSize(), QSize(1920, 1080));
      if (cycle == kSettleCycles) {
        resident = ResidentBytes();
        descriptors = OpenFileDescriptors();
        files = FilesUnder(home_->Path());
      }
    }

    const std::int64_t growth = ResidentBytes() - resident;
    qInfo("%d cycles, %lld bytes of resident memory grown after the first %d", kCycles,
          static_cast<long long>(growth), kSettleCycles);
    // A sanitizer's allocator holds freed memory back on purpose, so there it proves nothing.
    if (!qEnvironmentVariableIsSet("NANOMIRU_SANITIZED")) {
      QVERIFY2(growth < kMaxGrowth, qPrintable(QString::number(growth)));
    }
    // Connections and helper threads may close meanwhile; none may stay open per cycle.
    QVERIFY2(OpenFileDescriptors() <= descriptors,
             qPrintable(QString::number(OpenFileDescriptors())));
    // The picture's file and the spare it is rewritten through, nothing more.
    const std::string picture = LookupCacheFile(S.CurUrl);
    QStringList kept{QFileInfo(QString::fromStdString(picture)).fileName(),
                     QFileInfo(QString::fromStdString(SpareOf(picture))).fileName()};
    kept.sort();
    QCOMPARE(QDir(cacheFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);
    // Nothing new anywhere in the home folder: no temporary file left behind.
    QCOMPARE(FilesUnder(home_->Path()), files);
    QVERIFY(dialogs.Shown().empty());
    QCOMPARE(served_, kCycles + 1);
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  std::vector<QByteArray> pictures_;
  int served_ = 0;
};

QTEST_MAIN(SoakTest)
#include "test_soak.moc"
