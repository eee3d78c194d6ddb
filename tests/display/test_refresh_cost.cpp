#include <sys/resource.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "platform/files/AppPaths.h"
#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "platform/picture/JpegImage.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

const int kTimeoutMs = PatienceMs(10000);
const QString kPath = QStringLiteral("/cam/now.jpg");
const QSize kNatural(640, 480);

// How the server answers the refresh after the first picture.
enum class Refresh { NotModified, SameBytes, NewBytes };

TJPEGImage Loaded(const QByteArray& bytes) {
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(bytes);
  return jpeg;
}

bool HasMark(const TForm1& form) {
  return form.ErrLbl->text() == QStringLiteral("!");
}

// Times this thread gave up the CPU to wait. The process's other threads (Qt's, the library's)
// do not count: they may wake at any moment on a busy machine.
long ThisThreadsWaits() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

}  // namespace

Q_DECLARE_METATYPE(Refresh)

class RefreshCostTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    OverrideSettingsFilePath((home_->Path() + "/nanomiru.ini").toStdString());
    server_ = std::make_unique<TestHttpServer>();
    UseDefaultUrl(server_->Url(kPath));
    first_ = MakeJpeg(PhotoLike(kNatural.width(), kNatural.height(), 0.1, 1));
    second_ = MakeJpeg(PhotoLike(kNatural.width(), kNatural.height(), 0.1, 2));
  }

  void init() { Serve(first_, "\"first\""); }

  // The picture is decoded at the smallest DCT scale that still covers the size it is shown
  // at; its natural size stays the header's.
  void decodesAtTheSizeShown_data() {
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<bool>("stretched");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("whole") << kNatural << QSize(640, 480) << true << QSize(640, 480);
    QTest::newRow("larger") << kNatural << QSize(1280, 960) << true << QSize(640, 480);
    QTest::newRow("just over half") << kNatural << QSize(321, 240) << true << QSize(640, 480);
    QTest::newRow("half") << kNatural << QSize(320, 240) << true << QSize(320, 240);
    QTest::newRow("between half and quarter")
        << kNatural << QSize(200, 150) << true << QSize(320, 240);
    QTest::newRow("one side over a quarter")
        << kNatural << QSize(80, 121) << true << QSize(320, 240);
    QTest::newRow("quarter") << kNatural << QSize(160, 120) << true << QSize(160, 120);
    QTest::newRow("eighth") << kNatural << QSize(80, 60) << true << QSize(80, 60);
    QTest::newRow("below an eighth") << kNatural << QSize(40, 30) << true << QSize(80, 60);
    QTest::newRow("odd size, eighth rounds up")
        << QSize(203, 157) << QSize(26, 20) << true << QSize(26, 20);
    QTest::newRow("not stretched") << kNatural << QSize(80, 60) << false << QSize(640, 480);
  }
  void decodesAtTheSizeShown() {
    QFETCH(QSize, natural);
    QFETCH(QSize, shown);
    QFETCH(bool, stretched);
    QFETCH(QSize, decoded);
    TImage image;
    image.SetClientArea(QRect(QPoint(0, 0), shown));
    image.SetStretch(stretched);
    image.SetJpeg(Loaded(MakeJpeg(PhotoLike(natural.width(), natural.height(), 0.1, 3))), "a.jpg");
    QCOMPARE(image.Picture().size(), decoded);
    QCOMPARE(image.PictureSize(), natural);
    QCOMPARE(image.Prepared().size(), stretched ? shown : natural);
  }

  // A picture shown at another size than it was decoded at (a stream's 16:9 frame in a 4:3
  // window) is scaled on this thread: handing a frame's rows to other threads wakes each of
  // them and waits for them, which costs more than the scaling.
  void preparesOnThisThread() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 160, 120));
    image.SetJpeg(Loaded(MakeJpeg(PhotoLike(1280, 720, 0.1, 4))), "a.jpg");
    QCOMPARE(image.Picture().size(), QSize(320, 180));
    const long waits = ThisThreadsWaits();
    QCOMPARE(image.Prepared().size(), QSize(160, 120));
    QCOMPARE(ThisThreadsWaits(), waits);
  }

  // Steady refreshes of one size write over the buffer the picture before last was decoded
  // into, whose pages are already mapped.
  void reusesTheDecodeBuffer() {
    TImage image;
    image.SetClientArea(QRect(0, 0, 320, 240));
    image.SetJpeg(Loaded(first_), "a.jpg");
    const uchar* firstBuffer = image.Picture().constBits();
    image.Prepared();
    image.SetJpeg(Loaded(second_), "a.jpg");
    QVERIFY(image.Picture().constBits() != firstBuffer);
    image.Prepared();
    image.SetJpeg(Loaded(first_), "a.jpg");
    QCOMPARE(image.Picture().constBits(), firstBuffer);
  }

  // A refresh that brings nothing new keeps the decoded and the prepared picture as they are;
  // one that brings a new picture decodes it.
  void decodesOnlyNewPictures_data() {
    QTest::addColumn<Refresh>("refresh");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("304 to the validator") << Refresh::NotModified << false;
    QTest::newRow("same bytes, no validator") << Refresh::SameBytes << false;
    QTest::newRow("new bytes") << Refresh::NewBytes << true;
  }
  void decodesOnlyNewPictures() {
    QFETCH(Refresh, refresh);
    QFETCH(bool, decoded);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), kTimeoutMs);
    // Prepared first: the window has taken the picture's size, which it is decoded again for.
    const qint64 prepared = form->Image1->Prepared().cacheKey();
    const qint64 picture = form->Image1->Picture().cacheKey();

    if (refresh == Refresh::SameBytes) Serve(first_, {});
    if (refresh == Refresh::NewBytes) Serve(second_, "\"second\"");
    const int requests = server_->Requests(kPath);
    QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form->RefTimerTimer();
    QVERIFY(completed.wait(kTimeoutMs));
    QCOMPARE(server_->Requests(kPath), requests + 1);
    if (refresh == Refresh::NotModified) {
      QCOMPARE(server_->LastRequest(kPath).Header("If-None-Match"), QByteArray("\"first\""));
    }

    QVERIFY(!HasMark(*form));
    QVERIFY(!form->StpTimer->Enabled());
    QCOMPARE(form->Image1->Picture().cacheKey() != picture, decoded);
    QCOMPARE(form->Image1->Prepared().cacheKey() != prepared, decoded);
    QCOMPARE(form->Image1->PictureSize(), kNatural);
    QVERIFY(dialogs.Shown().empty());
  }

  // A channel change that lands on the same bytes decodes nothing, yet captures the size.
  void unchangedPictureStillCapturesTheSize() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), kTimeoutMs);
    form->Image1->Prepared();
    const qint64 picture = form->Image1->Picture().cacheKey();
    // As if the channel shown before were of another size.
    S.ImgW = 320;
    S.ImgH = 240;

    P.CHUrl[2] = S.CurUrl;
    P.CHTime[2] = 5000;
    QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form->CHUpSub();
    QVERIFY(completed.wait(kTimeoutMs));
    QVERIFY(!completed.at(0).at(0).value<DownloadOutcome>().changed);
    QCOMPARE(form->Image1->Picture().cacheKey(), picture);
    QCOMPARE(QSize(S.ImgW, S.ImgH), kNatural);
    QCOMPARE(S.CHPrev, 2);
    QCOMPARE(form->Image1->size(), kNatural / 2);
  }

  // Zooming in decodes the kept bytes again at the new size, without asking the server.
  void zoomInDecodesTheKeptBytesAgain() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), kTimeoutMs);
    // The window has taken the 640 × 480 picture's size: level 4 leaves 320 × 240 for it.
    QCOMPARE(form->Image1->Prepared().size(), QSize(320, 240));
    QCOMPARE(form->Image1->Picture().size(), QSize(320, 240));
    QCOMPARE(form->Image1->PictureSize(), kNatural);
    const int requests = server_->Requests(kPath);

    for (int step = 0; step < 3; ++step) form->SBtnClick();
    QCOMPARE(form->Image1->Prepared().size(), QSize(160, 120));
    QCOMPARE(form->Image1->Picture().size(), QSize(160, 120));
    for (int step = 0; step < 7; ++step) form->LBtnClick();
    QCOMPARE(form->Image1->Prepared().size(), kNatural);
    QCOMPARE(form->Image1->Picture().size(), kNatural);
    QCOMPARE(form->Image1->PictureSize(), kNatural);
    QCOMPARE(server_->Requests(kPath), requests);
  }

  // A local file has no download to vouch for it: it is read again at every completion, even
  // right after an unchanged download.
  void localFileIsAlwaysReadAgain() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), kTimeoutMs);
    QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form->RefTimerTimer();
    QVERIFY(completed.wait(kTimeoutMs));
    QVERIFY(!completed.at(0).at(0).value<DownloadOutcome>().changed);

    const QString path = home_->Write("local.jpg", MakeJpeg(ColourBlocks(64, 48)));
    S.CurUrl = TemporaryHome::FileUrl(path).toStdString();
    FeedPicture unchanged = CurrentDownloadOf(*form, S.CurUrl);
    unchanged.changed = false;
    form->UIWebBrowser1DownloadComplete(unchanged);
    QCOMPARE(form->Image1->PictureSize(), QSize(64, 48));
    const qint64 picture = form->Image1->Picture().cacheKey();
    home_->Write("local.jpg", MakeJpeg(ColourBlocks(96, 48)));
    form->UIWebBrowser1DownloadComplete(unchanged);
    QVERIFY(form->Image1->Picture().cacheKey() != picture);
    QCOMPARE(form->Image1->PictureSize(), QSize(96, 48));
    QVERIFY(!HasMark(*form));
  }

 private:
  // Answers kPath with bytes; with an entity tag, a request that carries it gets a 304.
  void Serve(const QByteArray& bytes, const QByteArray& etag) {
    server_->Route(kPath, TestHttpServer::WithEntityTag(bytes, etag));
  }

  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  QByteArray first_;
  QByteArray second_;
};

QTEST_MAIN(RefreshCostTest)
#include "test_refresh_cost.moc"
