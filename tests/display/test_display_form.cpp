// Form level: fetch and display through the real form, its fetcher and its picture control
// (test_display_logic checks the same rules against FakeWindow).
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "display/FetchDisplay.h"
#include "display/Zoom.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/UrlCache.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/LocalEntries.h"
#include "tests/support/Patience.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

bool HasMark(const TForm1& form) {
  return form.ErrLbl->text() == QStringLiteral("!");
}

// The longest a large picture takes to decode on a quick idle machine, with room to spare.
constexpr int kDecodeMs = 20000;

}  // namespace

class DisplayFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<TestHttpServer>();
    UseDefaultUrl(server_->Url("/live/moka-Cam.jpg"));
    picture_ = MakeJpeg(ColourBlocks(320, 240));
    server_->Route("/live/moka-Cam.jpg", TestHttpServer::Content(picture_));
  }

  // What each kind of downloaded file gives: the mark, a picture, the one-time message.
  void outcomeOfEachFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("warned");
    const QByteArray jpeg = MakeJpeg(PhotoLike(64, 48, 0.5, 7));
    const QByteArray html = "<html><body>404 Not Found</body></html>";
    QTest::newRow("valid .jpg") << "a.jpg" << jpeg << false << true << false;
    QTest::newRow("valid .jpeg") << "a.jpeg" << jpeg << false << true << false;
    QTest::newRow("valid .JPG") << "a.JPG" << jpeg << false << true << true;
    QTest::newRow("cut inside the scan")
        << "cut.jpg" << jpeg.left(jpeg.size() * 2 / 3) << false << true << false;
    QTest::newRow("zero length") << "empty.jpg" << QByteArray() << true << false << false;
    QTest::newRow("error page as .jpg") << "page.jpg" << html << true << false << false;
    QTest::newRow(".htm") << "page.htm" << html << true << false << true;
    QTest::newRow(".gif") << "a.gif" << jpeg << true << false << true;
    QTest::newRow("bitmap .bmp") << "a.bmp" << BmpBytes() << true << false << true;
    QTest::newRow("JPEG without extension") << "snapshot" << jpeg << false << false << false;
  }
  void outcomeOfEachFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, marked);
    QFETCH(bool, shown);
    QFETCH(bool, warned);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    const QImage before = form->Image1->Prepared();

    S.CurUrl = TemporaryHome::FileUrl(home_->Write(name, bytes)).toStdString();
    for (int completion = 0; completion < 2; ++completion) {
      form->UIWebBrowser1DownloadComplete(CurrentDownloadOf(*form, S.CurUrl));
      QCOMPARE(HasMark(*form), marked);
      QCOMPARE(!form->Image1->Empty(), shown);
      QCOMPARE(form->ErrLbl->toolTip().isEmpty(), !marked);
    }
    QCOMPARE(dialogs.Shown().size(), std::size_t(warned ? 1 : 0));  // once per run
    QCOMPARE(int(P.ExtMsgFlg), warned ? 1 : 0);
    if (warned && name.endsWith(".JPG"))
      QCOMPARE(dialogs.Texts().front(), WrongExtensionText(".JPG"));
    if (shown) {
      QCOMPARE(form->Image1->PictureSize(), QSize(64, 48));
    } else {
      // Nothing paints the picture area now: it keeps what it drew last.
      QCOMPARE(form->Image1->Prepared(), before);
    }
  }

  void missingFileIsMarked() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    S.CurUrl = TemporaryHome::FileUrl(home_->Path() + "/gone.jpg").toStdString();
    form->UIWebBrowser1DownloadComplete(CurrentDownloadOf(*form, S.CurUrl));
    QVERIFY(HasMark(*form));
    QVERIFY(form->Image1->Empty());
    QVERIFY(dialogs.Shown().empty());
  }

  // The live road: start-up fetch, a failing refresh, and the next good one clears the mark.
  void markComesAndGoesWithTheServer() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    QVERIFY(!HasMark(*form));
    QCOMPARE(form->Image1->PictureSize(), QSize(320, 240));
    const QImage shown = form->Image1->Prepared();
    const QColor topLeft = shown.pixelColor(5, 5);
    QVERIFY2(topLeft.red() > 200 && topLeft.green() < 60 && topLeft.blue() < 60,
             "the picture's red quadrant is painted top-left");

    server_->Route("/live/moka-Cam.jpg",
                   TestHttpServer::Content("<html>no</html>", "text/html", 404));
    form->RefTimerTimer();
    QVERIFY(form->StpTimer->Counting());
    QTRY_VERIFY_WITH_TIMEOUT(HasMark(*form), PatienceMs(10000));
    QVERIFY(!form->StpTimer->Enabled());
    QVERIFY(form->ErrLbl->toolTip().contains("404"));
    QCOMPARE(form->Image1->Prepared(), shown);
    // The picture still tells when it was last good.
    const QString updated = form->Image1->toolTip();
    QVERIFY2(updated.startsWith("最終更新: " + QDate::currentDate().toString("yyyy/MM/dd")),
             qPrintable(updated));
    QVERIFY2(updated.endsWith("\nチャンネル 1: " + QString::fromStdString(S.CurUrl)),
             qPrintable(updated));

    server_->Route("/live/moka-Cam.jpg", TestHttpServer::Content(picture_));
    form->PopMnuRefClick();
    QTRY_VERIFY_WITH_TIMEOUT(!HasMark(*form), PatienceMs(10000));
    QVERIFY(form->ErrLbl->toolTip().isEmpty());
    QVERIFY(!form->Image1->Empty());
    QVERIFY(dialogs.Shown().empty());
  }

  // The picture's tooltip tells the time and the channel, never a password, and stays plain
  // text whatever the URL holds.
  void pictureToolTipNamesTheChannel_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("channel");
    QTest::newRow("built-in") << 1 << "http://cam.example/live.jpg"
                              << "チャンネル 1: http://cam.example/live.jpg";
    QTest::newRow("password") << 3 << "http://u:s3/c@r#et@cam:8080/x.jpg"
                              << "チャンネル 3: http://u:***@cam:8080/x.jpg";
    QTest::newRow("markup in the URL") << 12 << "<b>http://cam/<i>x</i>.jpg"
                                       << "チャンネル 12: <b>http://cam/<i>x</i>.jpg";
  }
  void pictureToolTipNamesTheChannel() {
    QFETCH(int, slot);
    QFETCH(QString, url);
    QFETCH(QString, channel);
    const QDateTime confirmed(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString text = display::PictureToolTip(slot, url.toStdString(), confirmed);
    QCOMPARE(text, "最終更新: 2026/03/04 05:06:07\n" + channel);
    QVERIFY(!Qt::mightBeRichText(text));
  }

  // The tooltip of a picture that waits for another fetch names both channels, never a
  // password, and stays plain text whatever either URL holds.
  void waitingToolTipNamesBothChannels_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("openingSlot");
    QTest::addColumn<QString>("openingUrl");
    QTest::addColumn<QString>("channels");
    QTest::newRow("step") << 1 << "http://cam.example/live.jpg"
                          << "" << 2 << "rtsp://cam2/stream"
                          << "チャンネル 1: http://cam.example/live.jpg\n"
                             "接続中: チャンネル 2: rtsp://cam2/stream";
    QTest::newRow("the same channel again")
        << 4 << "rtsp://cam/x"
        << "" << 4 << "rtsp://cam/x"
        << "チャンネル 4: rtsp://cam/x\n接続中: チャンネル 4: rtsp://cam/x";
    QTest::newRow("passwords") << 3 << "http://u:s3/c@r#et@cam:8080/x.jpg"
                               << "" << 5 << "rtsp://viewer:pw@cam/live"
                               << "チャンネル 3: http://u:***@cam:8080/x.jpg\n"
                                  "接続中: チャンネル 5: rtsp://viewer:***@cam/live";
    QTest::newRow("markup in the URLs") << 12 << "<b>http://cam/<i>x</i>.jpg"
                                        << "" << 2 << "<p>x"
                                        << "チャンネル 12: <b>http://cam/<i>x</i>.jpg\n"
                                           "接続中: チャンネル 2: <p>x";
    QTest::newRow("the picture's note") << 2 << "http://cam/x.jpg"
                                        << "a note" << 3 << "http://cam3/y.jpg"
                                        << "チャンネル 2: http://cam/x.jpg\na note\n"
                                           "接続中: チャンネル 3: http://cam3/y.jpg";
  }
  void waitingToolTipNamesBothChannels() {
    QFETCH(int, slot);
    QFETCH(QString, url);
    QFETCH(QString, note);
    QFETCH(int, openingSlot);
    QFETCH(QString, openingUrl);
    QFETCH(QString, channels);
    const QDateTime confirmed(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString text =
        display::WaitingToolTip(slot, url.toStdString(), confirmed, note.toStdString(), openingSlot,
                                openingUrl.toStdString());
    QCOMPARE(text, "以前の画像です。新しい画像を待っています。\n最終更新: 2026/03/04 05:06:07\n" +
                       channels);
    QVERIFY(!Qt::mightBeRichText(text));
  }

  // A picture too large to decode while the user waits leaves the completion with its decode
  // pending, and so does the check of a large JPEG in a file without an extension: keys are
  // answered meanwhile, and the outcome, the mark and the size capture of a waiting channel
  // follow the decode, in that order. The one-time message about .JPG comes first; a picture
  // only checked is emptied either way.
  void largePictureDecodesWhileKeysAreAnswered_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    const QByteArray large = MakeJpeg(ColourBlocks(3840, 2160));
    const QByteArray bomb = ScanBomb(10000, 10000, 500);
    QTest::newRow("3840 x 2160") << "large.JPG" << large << true;
    QTest::newRow("scan bomb") << "large.JPG" << bomb << false;
    QTest::newRow("3840 x 2160, no extension") << "large-snapshot" << large << true;
    QTest::newRow("scan bomb, no extension") << "large-snapshot" << bomb << false;
  }
  void largePictureDecodesWhileKeysAreAnswered() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    const bool shown = name.endsWith(".JPG");  // else only checked
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    // No timed refresh begins a newer fetch while the picture decodes.
    DriveRefreshesByHand(*form, 30000);
    const std::string before = form->Image1->Source();
    // A channel change waiting for its first good picture; a picture only checked has none.
    if (shown) S.CHPrev = S.CHNo == 1 ? 2 : 1;
    S.CurUrl = TemporaryHome::FileUrl(home_->Write(name, bytes)).toStdString();
    const std::size_t messages = shown ? 1 : 0;

    form->UIWebBrowser1DownloadComplete(CurrentDownloadOf(*form, S.CurUrl));
    QCOMPARE(dialogs.Shown().size(), messages);
    QVERIFY(form->Image1->Decoding());
    QCOMPARE(form->Image1->Source(), before);
    QVERIFY(!HasMark(*form));
    QCOMPARE(S.ImgW, 320);
    const int level = S.SizeLv;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(int(S.SizeLv), level - 1);
    QCOMPARE(form->size(), QSize(320 / 12 * 5 + 6, 240 / 12 * 5 + 17));
    QVERIFY(form->Image1->Decoding());

    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Decoding(), PatienceMs(kDecodeMs));
    QCOMPARE(HasMark(*form), !decodes);
    QCOMPARE(form->ErrLbl->toolTip().isEmpty(), decodes);
    QCOMPARE(dialogs.Shown().size(), messages);
    if (shown && decodes) {
      QCOMPARE(form->Image1->PictureSize(), QSize(3840, 2160));
      QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(3840, 2160));
      QCOMPARE(S.CHPrev, S.CHNo);
      // The size capture follows the new picture (at this level it is larger than the offscreen
      // screen, so capped to it).
      QCOMPARE(form->size(),
               display::ZoomedWindowSize(level - 1, QSize(3840, 2160), form->AvailableArea()));
    } else {
      QVERIFY(form->Image1->Empty());
      QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(320, 240));
      QCOMPARE(S.CHPrev != S.CHNo, shown);
    }
    S.CHPrev = S.CHNo;
  }

  // Of two completions whose pictures are still decoding, only the newer one finishes: the
  // older one's size capture never runs, whether its picture was to be shown or, in a file
  // without an extension, only checked.
  void newerCompletionSupersedesAnOlderDecode_data() {
    QTest::addColumn<QString>("older");
    QTest::newRow("shown") << "older.jpg";
    QTest::newRow("only checked") << "older";
  }
  void newerCompletionSupersedesAnOlderDecode() {
    QFETCH(QString, older);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    DriveRefreshesByHand(*form, 30000);
    S.CHPrev = S.CHNo == 1 ? 2 : 1;
    S.CurUrl = TemporaryHome::FileUrl(home_->Write(older, MakeJpeg(ColourBlocks(3840, 2160))))
                   .toStdString();
    form->UIWebBrowser1DownloadComplete(CurrentDownloadOf(*form, S.CurUrl));
    QVERIFY(form->Image1->Decoding());
    const QString newer = home_->Write("newer.jpg", MakeJpeg(ColourBlocks(2400, 1600)));
    S.CurUrl = TemporaryHome::FileUrl(newer).toStdString();
    form->UIWebBrowser1DownloadComplete(CurrentDownloadOf(*form, S.CurUrl));
    QVERIFY(form->Image1->Decoding());

    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Decoding(), PatienceMs(kDecodeMs));
    QCOMPARE(form->Image1->Source(), newer.toStdString());
    QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(2400, 1600));
    QCOMPARE(S.CHPrev, S.CHNo);
    QVERIFY(!HasMark(*form));
    QVERIFY(dialogs.Shown().empty());
  }

  // A completion for unchanged bytes that comes while the new bytes before them are still
  // decoding has nothing shown to keep: it loads them again, and the size is captured from them,
  // not from the picture still on screen.
  void unchangedCompletionDuringADecodeLoadsAgain() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    DriveRefreshesByHand(*form, 30000);
    const QByteArray large = MakeJpeg(ColourBlocks(8000, 6000));
    StoreCacheEntry(S.CurUrl, "image/jpeg", large);
    S.CHPrev = S.CHNo == 1 ? 2 : 1;
    FeedPicture changed = CurrentDownloadOf(*form, S.CurUrl);
    changed.bytes = large;
    FeedPicture unchanged = CurrentDownloadOf(*form, S.CurUrl);
    unchanged.changed = false;  // the next refresh, answered 304

    // A decode ends only once the event loop hands its picture back, and none runs between
    // these two: the second completion always comes while the first one's decode is pending.
    form->UIWebBrowser1DownloadComplete(changed);
    QVERIFY(form->Image1->Decoding());
    form->UIWebBrowser1DownloadComplete(unchanged);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Decoding(), PatienceMs(kDecodeMs));
    QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(8000, 6000));
    QCOMPARE(S.CHPrev, S.CHNo);
    QVERIFY(!HasMark(*form));
  }

  // A refresh pressed again while one is in flight, or a channel change then, supersedes it:
  // the superseded fetch's completion marks nothing and leaves the watchdog armed for the new
  // fetch, whose own completion then shows its picture.
  void supersededFetchChangesNothing_data() {
    QTest::addColumn<bool>("channelChange");
    QTest::newRow("refresh again") << false;
    QTest::newRow("channel change") << true;
  }
  void supersededFetchChangesNothing() {
    QFETCH(bool, channelChange);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    DriveRefreshesByHand(*form, 30000);
    const std::string before = form->Image1->Source();
    // The first refresh is never answered; every later request is.
    const QByteArray fresh = MakeJpeg(ColourBlocks(40, 30));
    auto requests = std::make_shared<int>(0);
    const auto answer = [=](const TestHttpServer::Request&) {
      TestHttpServer::Response response = TestHttpServer::Content(fresh);
      response.neverAnswer = ++*requests == 1;
      return response;
    };
    server_->Route("/live/moka-Cam.jpg", answer);
    server_->Route("/live/other.jpg", answer);
    const auto restore = qScopeGuard([&] {
      server_->Route("/live/moka-Cam.jpg", TestHttpServer::Content(picture_));
      P.CHUrl[2].clear();
    });
    P.CHUrl[2] = server_->Url("/live/other.jpg").toStdString();
    P.CHTime[2] = 30000;
    form->PopMnuRefClick();
    QTRY_COMPARE_WITH_TIMEOUT(*requests, 1, PatienceMs(10000));

    QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    channelChange ? form->CHUpSub() : form->PopMnuRefClick();
    // The superseded fetch completes first: its completion was on its way before the new
    // fetch was sent.
    QVERIFY(completed.wait(PatienceMs(10000)));
    QCOMPARE(completed.count(), 1);
    QVERIFY2(!HasMark(*form), qPrintable(form->ErrLbl->toolTip()));
    QVERIFY(form->StpTimer->Enabled());
    QCOMPARE(form->Image1->Source(), before);

    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, PatienceMs(10000));
    QVERIFY2(!HasMark(*form), qPrintable(form->ErrLbl->toolTip()));
    QVERIFY(!form->StpTimer->Enabled());
    QCOMPARE(form->Image1->PictureSize(), QSize(40, 30));
    QCOMPARE(S.CHPrev, S.CHNo);
    QCOMPARE(S.CHNo, channelChange ? 2 : 1);
    QVERIFY(dialogs.Shown().empty());
  }

  // A local channel leading to anything but a regular picture file of sane size is marked at
  // once: nothing blocks, nothing large is read.
  void localChannelThatIsNoPictureIsMarked_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("marked");
    QTest::newRow("link to a picture") << "link to jpeg" << false;
    QTest::newRow("FIFO") << "fifo" << true;
    QTest::newRow("link to a FIFO") << "link to fifo" << true;
    QTest::newRow("/dev/zero") << "/dev/zero" << true;
    QTest::newRow("over 64 MiB") << "jpeg over 64 MiB" << true;
    QTest::newRow("sparse 1.5 GB") << "sparse 1.5 GB jpeg" << true;
    QTest::newRow("folder") << "folder" << true;
  }
  void localChannelThatIsNoPictureIsMarked() {
    QFETCH(QString, kind);
    QFETCH(bool, marked);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    QTemporaryDir folder;
    const QString path = MakeLocalEntry(folder.path(), kind, MakeJpeg(ColourBlocks(40, 30)));
    QVERIFY(!path.isEmpty());

    QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    S.CurUrl = "file://" + path.toStdString();
    form->Feed1->Open(S.CurUrl);
    QVERIFY(completions.wait(PatienceMs(10000)));
    QCOMPARE(HasMark(*form), marked);
    QCOMPARE(form->ErrLbl->toolTip().isEmpty(), !marked);
    QCOMPARE(form->Image1->Empty(), marked);
    if (!marked) QCOMPARE(form->Image1->PictureSize(), QSize(40, 30));
    QVERIFY(dialogs.Shown().empty());
  }

  // What the fetch refused is not read afterwards, even when a picture has taken its place.
  void fileTheFetchRefusedIsNeverRead() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    QTemporaryDir folder;
    const QString path = MakeLocalEntry(folder.path(), "fifo", {});
    QVERIFY(!path.isEmpty());

    QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    S.CurUrl = "file://" + path.toStdString();
    form->Feed1->Open(S.CurUrl);
    QVERIFY(QFile::remove(path));
    QFile picture(path);
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write(MakeJpeg(ColourBlocks(40, 30)));
    picture.close();
    QVERIFY(completions.wait(PatienceMs(10000)));
    QVERIFY(HasMark(*form));
    QVERIFY(form->Image1->Empty());
  }

  // Only a file-scheme URL names a local file; "file:/" elsewhere in a URL is just text.
  void httpUrlMentioningAFileIsShown() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    server_->Route("/live/other.jpg", TestHttpServer::Content(MakeJpeg(ColourBlocks(40, 30))));

    QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    S.CurUrl = server_->Url("/live/other.jpg").toStdString() + "?src=file:/srv";
    form->Feed1->Open(S.CurUrl);
    QVERIFY(completions.wait(PatienceMs(10000)));
    QVERIFY2(!HasMark(*form), qPrintable(form->ErrLbl->toolTip()));
    QCOMPARE(form->Image1->PictureSize(), QSize(40, 30));
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  QByteArray picture_;
};

QTEST_MAIN(DisplayFormTest)
#include "test_display_form.moc"
