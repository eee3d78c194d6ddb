// Logic level: fetch and display against FakeWindow, the recording stand-in for the window
// (test_display_form checks the same rules through the real form).
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <variant>

#include "display/FetchDisplay.h"
#include "display/Snapshot.h"
#include "platform/net/UrlCache.h"
#include "platform/picture/JpegImage.h"
#include "state/ViewerState.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TextLines.h"
#include "tests/support/ViewerFixture.h"

// What a finished download leads to, against a recording window and real files: the picture
// shown or emptied, "!" and its reason, the one-time extension warning, the watchdog, and the
// size capture of a channel change; and what the timers and the refresh and stop commands ask.

namespace {

const QSize kPictureSize(64, 48);

// What the feed says of a fetch: a picture, or an end.
using FeedSays = std::variant<FeedPicture, FeedEnd>;

// What the feed says when the window's current fetch of url has ended: with the file it left for
// url, an end for failure, or a still picture, with whether it brought other bytes and the bytes
// it stored.
FeedSays Completed(const FakeWindow& window, const std::string& url,
                   const std::string& failure = {}, bool changed = true,
                   const QByteArray& body = {}) {
  if (!failure.empty()) {
    FeedEnd end = window.End(url, failure);
    end.file = LookupCacheFile(url);
    return end;
  }
  FeedPicture picture = window.Picture(url);
  picture.file = LookupCacheFile(url);
  picture.changed = changed;
  picture.bytes = body;
  return picture;
}

// The same for a live stream's part.
FeedSays StreamPart(const FakeWindow& window, const std::string& url, const QByteArray& part) {
  FeedPicture picture = window.Picture(url);
  picture.kind = FeedPicture::Kind::kPart;
  picture.bytes = part;
  return picture;
}

// The message about a file named with ext, as the window is asked to show it.
QString WrongExtension(const QString& ext) {
  return Q("ShowMessage " + WrongExtensionText(ext.toStdString()));
}

// A window showing a picture from an earlier download, with "!" set by an earlier failure.
void ShowEarlierPicture(FakeWindow& window) {
  window.pictureSize = QSize(8, 8);
  window.pictureSource = "/earlier/picture.jpg";
  window.errorMark = "earlier failure";
}

// The program and the window's state each test starts from.
struct Fixture : FakeViewer {
  // Hands what the feed says to the display as the form does; the channels' size capture it
  // asks for is recorded as "ImgSizeCap".
  void Complete(FakeWindow& window, const FeedSays& says) {
    if (const FeedEnd* end = std::get_if<FeedEnd>(&says)) {
      display::FeedEnded(On(window), *end);
      return;
    }
    display::PictureArrived(On(window), std::get<FeedPicture>(says),
                            [&window] { window.Record("ImgSizeCap"); });
  }
};

}  // namespace

class DisplayLogicTest : public QObject, private Fixture {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    jpeg_ = MakeJpeg(PhotoLike(kPictureSize.width(), kPictureSize.height(), 0.5, 7));
    other_ = MakeJpeg(ColourBlocks(32, 24));
  }

  void init() {
    P = Program();
    S = ViewerState();
  }

  // Each kind of downloaded file, completed twice: the outcome holds, and the warning about
  // a file not named .jpg/.jpeg comes once.
  void outcomeOfEachFile_data() {
    QTest::addColumn<QString>("url");  // "file:" + a file name, or an http URL
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("bytes");  // stored in the cache under url; null: nothing
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("warnedAbout");  // the extension warned about, or empty
    const QByteArray html = "<html><body>404 Not Found</body></html>";
    const QByteArray cut = jpeg_.left(jpeg_.size() * 2 / 3);
    QTest::newRow("valid .jpg") << "file:a.jpg" << QString() << jpeg_ << false << true << "";
    QTest::newRow("valid .jpeg") << "file:a.jpeg" << QString() << jpeg_ << false << true << "";
    QTest::newRow("valid .JPG") << "file:b.JPG" << QString() << jpeg_ << false << true << ".JPG";
    QTest::newRow("valid .Jpeg") << "file:b.Jpeg" << QString() << jpeg_ << false << true << ".Jpeg";
    QTest::newRow("cut short") << "file:cut.jpg" << QString() << cut << false << true << "";
    QTest::newRow("zero length") << "file:empty.jpg" << QString() << QByteArray("") << true << false
                                 << "";
    QTest::newRow("error page as .jpg")
        << "file:page.jpg" << QString() << html << true << false << "";
    QTest::newRow(".htm") << "file:page.htm" << QString() << html << true << false << ".htm";
    QTest::newRow(".gif holding a JPEG")
        << "file:a.gif" << QString() << jpeg_ << true << false << ".gif";
    QTest::newRow(".bmp") << "file:a.bmp" << QString() << BmpBytes() << true << false << ".bmp";
    QTest::newRow("JPEG without extension")
        << "file:snapshot" << QString() << jpeg_ << false << false << "";
    QTest::newRow("JPEG in a dotted folder, no extension")
        << "file:v1.2/snapshot" << QString() << jpeg_ << false << false << "";
    QTest::newRow("no file for the URL")
        << "http://cam.example/missing.jpg" << QString() << QByteArray() << true << false << "";
    QTest::newRow("cached JPEG named by its type")
        << "http://cam.example/live/now" << QStringLiteral("image/jpeg") << jpeg_ << false << true
        << "";
    QTest::newRow("cached .JPG") << "http://cam.example/live/NOW.JPG"
                                 << QStringLiteral("image/jpeg") << jpeg_ << false << true
                                 << ".JPG";
    QTest::newRow("cached error page named by its type")
        << "http://cam.example/live/page" << QStringLiteral("text/html") << html << true << false
        << ".htm";
    QTest::newRow("cached JPEG of unknown type")
        << "http://cam.example/live/raw" << QStringLiteral("application/octet-stream") << jpeg_
        << false << false << "";
  }
  void outcomeOfEachFile() {
    QFETCH(QString, url);
    QFETCH(QString, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, marked);
    QFETCH(bool, shown);
    QFETCH(QString, warnedAbout);
    S.CurUrl = Place(url, contentType, bytes);
    S.ImgW = kPictureSize.width();
    S.ImgH = kPictureSize.height();
    FakeWindow window;
    ShowEarlierPicture(window);
    // The same whether the completion reads the file or is handed the bytes just stored in it.
    const bool downloaded = !url.startsWith("file:") && !bytes.isNull();
    for (const bool handed : downloaded ? std::vector{false, true} : std::vector{false}) {
      P.ExtMsgFlg = 0;
      for (int completion = 0; completion < 2; ++completion) {
        window.Forget();
        Complete(window, Completed(window, S.CurUrl, "", true, handed ? bytes : QByteArray()));

        QCOMPARE(!window.errorMark.empty(), marked);
        const QStringList calls = Lines(window.Calls());
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls[calls.size() - 2], QStringLiteral("StpTimer off"));
        QCOMPARE(calls.back(), marked ? Q("Outcome ! " + window.errorMark) : "Outcome ok");
        if (shown) {
          QCOMPARE(window.pictureSize, kPictureSize);
          QCOMPARE(Q(window.pictureSource), Q(LookupCacheFile(S.CurUrl)));
        } else {
          QVERIFY(!window.pictureSize.isValid());
          QVERIFY(window.pictureSource.empty());
        }
        const QStringList messages = Lines(window.Calls("ShowMessage"));
        if (completion == 0 && !warnedAbout.isEmpty()) {
          QCOMPARE(messages, QStringList{WrongExtension(warnedAbout)});
        } else {
          QCOMPARE(messages, QStringList{});
        }
      }
    }
    QCOMPARE(int(P.ExtMsgFlg), warnedAbout.isEmpty() ? 0 : 1);
  }

  // A download's bytes handed over with its completion are what is shown; the file keeps its
  // name's say over how they are taken, and stays the picture's source.
  void handedBytesAreShown_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("shown");
    QTest::newRow(".jpg") << "http://cam.example/a.jpg"
                          << "image/jpeg" << true;
    QTest::newRow("named by its type") << "http://cam.example/snap?res=hd"
                                       << "image/jpeg" << true;
    QTest::newRow(".gif") << "http://cam.example/a.gif"
                          << "image/gif" << false;
  }
  void handedBytesAreShown() {
    QFETCH(QString, url);
    QFETCH(QString, contentType);
    QFETCH(bool, shown);
    S.CurUrl = Place(url, contentType, other_);
    FakeWindow window;

    Complete(window, Completed(window, S.CurUrl, "", true, jpeg_));

    QCOMPARE(window.errorMark.empty(), shown);
    if (shown) {
      QCOMPARE(window.pictureSize, kPictureSize);
      QCOMPARE(Q(window.pictureSource), Q(LookupCacheFile(S.CurUrl)));
    }
  }

  // A picture downloaded whole but not kept in the cache (a full disk) is shown from memory
  // without "!"; the cache's failure is said beside the picture.
  void pictureTheCacheCouldNotKeepIsShown() {
    S.CurUrl = "http://cam.example/full.jpg";
    FakeWindow window;
    ShowEarlierPicture(window);
    FeedPicture picture = std::get<FeedPicture>(Completed(window, S.CurUrl, "", true, jpeg_));
    picture.file.clear();
    picture.cacheFailure = "/cache/full.jpg に書き込めません";

    Complete(window, picture);

    QCOMPARE(window.errorMark, std::string());
    QCOMPARE(window.pictureSize, kPictureSize);
    QCOMPARE(
        Lines(window.Calls("Outcome")),
        QStringList{
            "Outcome ok (キャッシュに保存できませんでした: /cache/full.jpg に書き込めません)"});
  }

  // The warning is shown once per run, not once per file kind.
  void warnedOncePerRun() {
    FakeWindow window;
    S.CurUrl = Place("file:once.htm", "", "<html></html>");
    Complete(window, Completed(window, S.CurUrl));
    S.CurUrl = Place("file:once.JPG", "", jpeg_);
    Complete(window, Completed(window, S.CurUrl));

    QCOMPARE(Lines(window.Calls("ShowMessage")), QStringList{WrongExtension(".htm")});
    QCOMPARE(window.pictureSize, kPictureSize);
  }

  // A completion delivered while the warning is open warns again: the warning counts as
  // given only once it has been closed.
  void completionDuringTheWarningWarnsAgain() {
    class ReenteringWindow : public FakeWindow {
     public:
      explicit ReenteringWindow(Fixture& fixture) : fixture_(fixture) {}
      void ShowMessage(const std::string& text) override {
        FakeWindow::ShowMessage(text);
        if (depth_++ == 0) fixture_.Complete(*this, Completed(*this, fixture_.S.CurUrl));
        --depth_;
      }

     private:
      Fixture& fixture_;
      int depth_ = 0;
    };
    ReenteringWindow window(*this);
    S.CurUrl = Place("file:during.htm", "", "<html></html>");

    Complete(window, Completed(window, S.CurUrl));
    Complete(window, Completed(window, S.CurUrl));

    QCOMPARE(window.Calls("ShowMessage").size(), std::size_t(2));
    QCOMPARE(int(P.ExtMsgFlg), 1);
  }

  // The fetcher knows best why a download failed; the load's reason only counts without it.
  void failureReason_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fetchFailure");
    QTest::addColumn<QString>("shownFailure");  // empty: the load's own reason
    QTest::newRow("fetcher failed, no cache entry")
        << "http://cam.example/failing.jpg" << QByteArray() << "接続を拒否されました"
        << "接続を拒否されました";
    QTest::newRow("fetcher failed, no local file")
        << "file:gone.jpg" << QByteArray() << "ファイルがありません"
        << "ファイルがありません";
    QTest::newRow("fetcher failed on an error page")
        << "file:page.jpg" << QByteArray("<html></html>") << "サーバーエラー (500)"
        << "サーバーエラー (500)";
    QTest::newRow("no local file, nothing from the fetcher")
        << "file:gone.jpg" << QByteArray() << QString() << QString();
    QTest::newRow("error page, nothing from the fetcher")
        << "file:page.jpg" << QByteArray("<html></html>") << QString() << QString();
  }
  void failureReason() {
    QFETCH(QString, url);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fetchFailure);
    QFETCH(QString, shownFailure);
    S.CurUrl = Place(url, "", bytes);
    FakeWindow window;
    ShowEarlierPicture(window);

    Complete(window, Completed(window, S.CurUrl, fetchFailure.toStdString(), false));

    QVERIFY(!window.errorMark.empty());
    if (!shownFailure.isEmpty()) QCOMPARE(Q(window.errorMark), shownFailure);
    QVERIFY(Q(window.errorMark) != "earlier failure");
    QVERIFY(!window.pictureSize.isValid());
    QCOMPARE(Lines(window.Calls("StpTimer")), QStringList{"StpTimer off"});
    QCOMPARE(Lines(window.Calls("ImgSizeCap")), QStringList{});
  }

  // A download that brought the bytes already shown leaves the picture as it is; anything
  // else loads the file again.
  void unchangedDownload_data() {
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("clearedSince");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("fetchFailure");
    QTest::addColumn<bool>("reloaded");
    QTest::newRow("unchanged, still shown") << false << false << false << "" << false;
    QTest::newRow("changed") << false << false << true << "" << true;
    QTest::newRow("unchanged, picture emptied since") << false << true << false << "" << true;
    QTest::newRow("unchanged local file") << true << false << false << "" << true;
    // A fetch that failed vouches for nothing: its file is not read, even if one is there.
    QTest::newRow("failed") << false << false << false << "中止しました" << false;
  }
  void unchangedDownload() {
    QFETCH(bool, local);
    QFETCH(bool, clearedSince);
    QFETCH(bool, changed);
    QFETCH(QString, fetchFailure);
    QFETCH(bool, reloaded);
    const QString url = local ? "file:unchanged.jpg"
                              : "http://cam.example/unchanged/" +
                                    QString(QTest::currentDataTag()).replace(' ', '-');
    S.CurUrl = Place(url, "image/jpeg", jpeg_);
    FakeWindow window;
    Complete(window, Completed(window, S.CurUrl));
    QCOMPARE(window.pictureSize, kPictureSize);
    if (clearedSince) window.ClearPicture();
    // The same file now holds another picture: only a reload can show it.
    Place(url, "image/jpeg", other_);
    window.Forget();

    Complete(window, Completed(window, S.CurUrl, fetchFailure.toStdString(), changed));

    QCOMPARE(window.Calls("ShowPicture").size(), std::size_t(reloaded ? 1 : 0));
    const QSize left = fetchFailure.isEmpty() ? kPictureSize : QSize();
    QCOMPARE(window.pictureSize, reloaded ? QSize(32, 24) : left);
    if (fetchFailure.isEmpty()) QCOMPARE(Q(window.errorMark), QString());
    QCOMPARE(Lines(window.Calls("StpTimer")), QStringList{"StpTimer off"});
  }

  // A channel change waits for its first good picture to take its size; a picture that
  // loads without content (a file without extension) counts as good, which is how a channel
  // without a picture is found.
  void sizeCaptureAfterAChange_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("changePending");
    QTest::addColumn<bool>("asked");
    QTest::newRow("pending, good") << "cap.jpg" << jpeg_ << true << true;
    QTest::newRow("pending, not a JPEG") << "cap-bad.jpg" << QByteArray("GIF89a") << true << false;
    QTest::newRow("pending, missing") << "cap-gone.jpg" << QByteArray() << true << false;
    QTest::newRow("pending, without extension") << "cap-nameless" << jpeg_ << true << true;
    QTest::newRow("pending, .JPG after the warning") << "cap.JPG" << jpeg_ << true << true;
    QTest::newRow("nothing pending, good") << "cap.jpg" << jpeg_ << false << false;
  }
  void sizeCaptureAfterAChange() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, changePending);
    QFETCH(bool, asked);
    S.CurUrl = Place("file:" + file, "", bytes);
    S.CHPrev = 2;
    S.CHNo = changePending ? 3 : 2;
    FakeWindow window;

    Complete(window, Completed(window, S.CurUrl));

    const QStringList calls = Lines(window.Calls());
    QCOMPARE(calls.count("ImgSizeCap"), asked ? 1 : 0);
    if (asked) {
      QCOMPARE(calls.back(), QStringLiteral("ImgSizeCap"));
      QCOMPARE(calls[calls.size() - 2], QStringLiteral("Outcome ok"));
    }
    QCOMPARE(S.CHNo, changePending ? 3 : 2);
    QCOMPARE(S.CHPrev, 2);
  }

  // A picture of the channel shown that comes at another natural size resizes the window to
  // the new proportions at the zoom level, whatever kind of channel brought it; one of the same
  // size, one that failed, or one without content leaves the window alone, and a pending change
  // takes the size by its capture instead.
  void windowFollowsANewPictureSize_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("before");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QSize>("after");
    QTest::addColumn<QStringList>("calls");
    const QSize captured(320, 240);
    const QStringList resized{"Resize 38x41"};  // 64 × 48 at a half, with frame and toolbar
    QTest::newRow("still, new size") << "still" << captured << false << kPictureSize << resized;
    QTest::newRow("stream, new size") << "stream" << captured << false << kPictureSize << resized;
    QTest::newRow("video, new size") << "video" << captured << false << kPictureSize << resized;
    QTest::newRow("still, same size")
        << "still" << kPictureSize << false << kPictureSize << QStringList{};
    QTest::newRow("stream, same size")
        << "stream" << kPictureSize << false << kPictureSize << QStringList{};
    QTest::newRow("video, same size")
        << "video" << kPictureSize << false << kPictureSize << QStringList{};
    QTest::newRow("still, proportions kept")
        << "still" << QSize(128, 96) << false << kPictureSize << resized;
    QTest::newRow("pending change")
        << "still" << captured << true << captured << QStringList{"ImgSizeCap"};
    QTest::newRow("failed") << "broken" << captured << false << captured << QStringList{};
    QTest::newRow("no content") << "nameless" << captured << false << captured << QStringList{};
  }
  void windowFollowsANewPictureSize() {
    QFETCH(QString, kind);
    QFETCH(QSize, before);
    QFETCH(bool, pending);
    QFETCH(QSize, after);
    QFETCH(QStringList, calls);
    S.ImgW = before.width();
    S.ImgH = before.height();
    S.CHPrev = 2;
    S.CHNo = pending ? 3 : 2;
    FakeWindow window;
    ShowEarlierPicture(window);

    if (kind == "video") {
      S.CurUrl = "rtsp://cam.example/stream";
      window.Open(S.CurUrl);
      window.Forget();
      FeedPicture picture = window.Picture(S.CurUrl);
      picture.kind = FeedPicture::Kind::kFrame;
      picture.frame = QImage(32, 24, QImage::Format_RGB32);
      picture.natural = kPictureSize;
      Complete(window, picture);
    } else if (kind == "stream") {
      S.CurUrl = "http://cam.example/video.mjpg";
      window.Open(S.CurUrl);
      window.Forget();
      Complete(window, StreamPart(window, S.CurUrl, jpeg_));
    } else {
      const QString file = kind == "still"    ? "follow.jpg"
                           : kind == "broken" ? "follow-bad.jpg"
                                              : "follow-nameless";
      S.CurUrl = Place("file:" + file, "", kind == "broken" ? QByteArray("GIF89a") : jpeg_);
      Complete(window, Completed(window, S.CurUrl));
    }

    const QStringList all = Lines(window.Calls());
    const auto outcome = std::find_if(
        all.begin(), all.end(), [](const QString& call) { return call.startsWith("Outcome"); });
    QVERIFY(outcome != all.end());
    QCOMPARE(QStringList(outcome + 1, all.end()), calls);
    QCOMPARE(QSize(S.ImgW, S.ImgH), after);
  }

  // After a refused channel change the old channel goes on, unchanged: its picture, still
  // shown, gives the size.
  void sizeCaptureAfterAnUnchangedDownload() {
    S.CurUrl = Place("http://cam.example/still/now.jpg", "image/jpeg", jpeg_);
    FakeWindow window;
    Complete(window, Completed(window, S.CurUrl));
    S.CHPrev = 2;
    S.CHNo = 3;
    window.Forget();

    Complete(window, Completed(window, S.CurUrl, "", false));

    QCOMPARE(Lines(window.Calls()), (QStringList{"StpTimer off", "Outcome ok", "ImgSizeCap"}));
  }

  // The completion of a fetch that a refresh or a channel change has superseded changes
  // nothing: no picture, no mark, no size capture, and the watchdog stays armed for the fetch
  // that superseded it. That one's completion then counts.
  void supersededCompletionChangesNothing_data() {
    QTest::addColumn<QString>("supersededBy");  // "refresh" or "navigate"
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("part");
    QTest::newRow("stopped by a refresh") << "refresh"
                                          << "中止されました" << false;
    QTest::newRow("stopped by a channel change") << "navigate"
                                                 << "中止されました" << false;
    QTest::newRow("timed out, then refreshed") << "refresh"
                                               << "時間切れ" << false;
    QTest::newRow("good download, then refreshed") << "refresh"
                                                   << "" << false;
    QTest::newRow("stream part, then a channel change") << "navigate"
                                                        << "" << true;
  }
  void supersededCompletionChangesNothing() {
    QFETCH(QString, supersededBy);
    QFETCH(QString, failure);
    QFETCH(bool, part);
    const std::string url = Place("http://cam.example/superseded.jpg", "image/jpeg", other_);
    S.CurUrl = url;
    S.CHPrev = 2;
    S.CHNo = 3;  // a channel change waiting for its first good picture
    FakeWindow window;
    ShowEarlierPicture(window);
    window.errorMark.clear();
    display::RefreshNow(On(window));
    const FeedSays superseded = part ? StreamPart(window, url, other_)
                                     : Completed(window, url, failure.toStdString(), true,
                                                 failure.isEmpty() ? other_ : QByteArray());
    if (supersededBy == "refresh") {
      display::RefreshNow(On(window));
    } else {
      S.CurUrl = Place("http://cam.example/next.jpg", "image/jpeg", jpeg_);
      window.Open(S.CurUrl);
    }
    window.Forget();

    Complete(window, superseded);

    QCOMPARE(Lines(window.Calls()), QStringList{});
    QCOMPARE(window.errorMark, std::string());
    QCOMPARE(window.pictureSource, std::string("/earlier/picture.jpg"));
    QVERIFY(window.enabled[1]);

    Complete(window, Completed(window, S.CurUrl, "", true));
    QCOMPARE(Lines(window.Calls()).mid(1),
             (QStringList{"StpTimer off", "Outcome ok", "ImgSizeCap"}));
    QVERIFY(!window.enabled[1]);
  }

  // A live video's picture is shown and ends the completion as a good download does, unless a
  // newer fetch has superseded its session since.
  void videoPictureOfASupersededSessionChangesNothing() {
    S.CurUrl = "rtsp://cam.example/stream";
    S.CHPrev = 2;
    S.CHNo = 3;
    FakeWindow window;
    display::SetRefreshInterval(On(window), 30000);
    window.Open(S.CurUrl);
    FeedPicture picture = window.Picture(S.CurUrl);
    picture.kind = FeedPicture::Kind::kFrame;
    picture.frame = QImage(80, 60, QImage::Format_RGB32);
    picture.natural = QSize(320, 240);
    const FeedPicture superseded = picture;
    window.Open(S.CurUrl);
    window.Forget();

    const display::SizeCapture capture = [&window] { window.Record("ImgSizeCap"); };
    display::PictureArrived(On(window), superseded, capture);
    QCOMPARE(Lines(window.Calls()), QStringList{});

    picture.fetch = window.CurrentFetch();
    display::PictureArrived(On(window), picture, capture);
    QCOMPARE(Lines(window.Calls()),
             (QStringList{"ShowVideoPicture 80x60 rtsp://cam.example/stream", "StpTimer off",
                          "StpTimer interval 30000", "StpTimer on", "Outcome ok", "ImgSizeCap"}));
    QCOMPARE(window.pictureSize, QSize(320, 240));
  }

  // A picture whose decode ends after a newer fetch has begun is the last one shown, but the
  // completion's steps after it are the newer fetch's to take.
  void decodeEndingAfterANewerFetchLeavesTheRest() {
    class DeferringWindow : public FakeWindow {
     public:
      void ShowPicture(TJPEGImage jpeg, const std::string& source, PictureDone done) override {
        FakeWindow::ShowPicture(std::move(jpeg), source, [this, done](const std::string& error) {
          pending = [done, error] { done(error); };
        });
      }
      std::function<void()> pending;
    };
    S.CurUrl = Place("file:deferred.jpg", "", jpeg_);
    S.CHPrev = 2;
    S.CHNo = 3;
    DeferringWindow window;
    Complete(window, Completed(window, S.CurUrl));
    QVERIFY(window.pending);
    display::RefreshNow(On(window));
    window.Forget();

    window.pending();

    QCOMPARE(Lines(window.Calls()), QStringList{});
    QVERIFY(window.enabled[1]);
    QCOMPARE(window.pictureSize, kPictureSize);
  }

  // The picture comes from the file the completion names, whatever `CurUrl` has become since
  // the fetch began.
  void completionNamesItsFile() {
    const std::string url = Place("file:named.jpg", "", jpeg_);
    S.CurUrl = Place("http://cam.example/elsewhere.jpg", "", QByteArray());
    FakeWindow window;

    Complete(window, Completed(window, url));

    QCOMPARE(window.errorMark, std::string());
    QCOMPARE(window.pictureSize, kPictureSize);
    QCOMPARE(Q(window.pictureSource), Q(LookupCacheFile(url)));
  }

  void timerAndCommandCalls_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("refresh tick") << "RefTimerTimer" << QStringList{"Refresh", "StpTimer on"};
    QTest::newRow("watchdog tick")
        << "StpTimerTimer" << QStringList{"Stop overdue", "StpTimer off"};
    QTest::newRow("refresh command")
        << "RefreshNow" << QStringList{"RefTimer off", "Refresh", "RefTimer on", "StpTimer on"};
    QTest::newRow("stop command") << "StopFetch" << QStringList{"Stop", "StpTimer off"};
    // The first fetch too: one that never ends is given up like any refresh.
    QTest::newRow("navigation") << "NavigateCurUrl"
                                << QStringList{"Navigate http://cam.example/now.jpg",
                                               "StpTimer on"};
  }
  void timerAndCommandCalls() {
    QFETCH(QString, operation);
    QFETCH(QStringList, calls);
    const std::map<QString, std::function<void(Viewer)>> operations{
        {"RefTimerTimer", display::RefTimerTimer},
        {"StpTimerTimer", display::StpTimerTimer},
        {"RefreshNow", display::RefreshNow},
        {"StopFetch", display::StopFetch},
        {"NavigateCurUrl", display::NavigateCurUrl}};
    S.CurUrl = "http://cam.example/now.jpg";
    FakeWindow window;

    operations.at(operation)(On(window));

    QCOMPARE(Lines(window.Calls()), calls);
  }

  // The watchdog gives up on a fetch before the next refresh would start one; with no
  // refresh it still gives up on one that hangs.
  void watchdogInterval_data() {
    QTest::addColumn<int>("refreshMs");
    QTest::addColumn<uint>("refreshInterval");
    QTest::addColumn<uint>("watchdogInterval");
    QTest::newRow("built-in 30 s") << 30000 << 30000u << 27000u;
    QTest::newRow("5 s") << 5000 << 5000u << 4500u;
    QTest::newRow("300 s") << 300000 << 300000u << 270000u;
    QTest::newRow("not a whole tenth") << 1005 << 1005u << 904u;
    QTest::newRow("0: fetched once") << 0 << 0u << 25000u;
    QTest::newRow("negative from a settings file") << -5000 << 0u << 25000u;
    QTest::newRow("largest") << 2147483000 << 2147483000u << 1932734700u;
  }
  void watchdogInterval() {
    QFETCH(int, refreshMs);
    QFETCH(uint, refreshInterval);
    QFETCH(uint, watchdogInterval);
    FakeWindow window;

    display::SetRefreshInterval(On(window), refreshMs);

    QCOMPARE(Lines(window.Calls()),
             (QStringList{QStringLiteral("RefTimer interval %1").arg(refreshInterval),
                          QStringLiteral("StpTimer interval %1").arg(watchdogInterval)}));
  }

  // A live stream's part is JPEG content in memory: shown from there without any file or
  // extension message, "!" when it is no picture, cleared by the next good one.
  void streamPartIsShownFromMemory() {
    S.CurUrl = "http://cam.example/video.mjpg";
    S.CHPrev = 2;  // a channel change waits for its first good picture
    FakeWindow window;

    Complete(window, StreamPart(window, S.CurUrl, "not a picture"));
    QVERIFY(!window.errorMark.empty());
    QCOMPARE(Lines(window.Calls("ImgSizeCap")), QStringList{});

    Complete(window, StreamPart(window, S.CurUrl, jpeg_));
    QCOMPARE(window.errorMark, std::string());
    QCOMPARE(window.pictureSize, kPictureSize);
    QCOMPARE(window.pictureSource, S.CurUrl);
    QVERIFY(window.Calls("ShowMessage").empty());
    QCOMPARE(Lines(window.Calls("ImgSizeCap")), QStringList{"ImgSizeCap"});
  }

  // A stream is watched from each picture it shows, for one whole refresh interval, which the
  // refresh ticks do not put off; once the watchdog has ended it, a refresh arms the watchdog
  // with a still picture's interval again.
  void streamIsWatchedFromItsLastPicture_data() {
    QTest::addColumn<bool>("video");
    QTest::newRow("MJPEG") << false;
    QTest::newRow("RTSP") << true;
  }
  void streamIsWatchedFromItsLastPicture() {
    QFETCH(bool, video);
    S.CurUrl = video ? "rtsp://cam.example/stream" : "http://cam.example/video.mjpg";
    FakeWindow window;
    display::SetRefreshInterval(On(window), 5000);
    display::NavigateCurUrl(On(window));
    const auto show = [&] {
      window.Forget();
      if (video) {
        FeedPicture picture = window.Picture(S.CurUrl);
        picture.kind = FeedPicture::Kind::kFrame;
        picture.frame = QImage(32, 24, QImage::Format_RGB32);
        picture.natural = QSize(320, 240);
        Complete(window, picture);
      } else {
        Complete(window, StreamPart(window, S.CurUrl, jpeg_));
      }
      return Lines(window.Calls("StpTimer"));
    };

    // A stream's part arms the watchdog as it comes, for the first one shown.
    const QStringList arrival = video ? QStringList{} : QStringList{"StpTimer on"};
    QCOMPARE(show(),
             (arrival + QStringList{"StpTimer off", "StpTimer interval 5000", "StpTimer on"}));
    window.Forget();
    display::RefTimerTimer(On(window));
    QCOMPARE(Lines(window.Calls("StpTimer")), QStringList{"StpTimer on"});
    QCOMPARE(show(), (arrival + QStringList{"StpTimer off", "StpTimer on"}));
    window.Forget();
    display::StpTimerTimer(On(window));
    QCOMPARE(Lines(window.Calls()),
             (QStringList{"Stop overdue", "StpTimer off", "StpTimer interval 4500"}));
  }

  // The picture on show is marked as another channel's while a changed channel opens, and as
  // from before while a live video opened again waits for its first key frame; a refresh of the
  // channel shown, or of one that waits for its first picture, is not marked again.
  void openingIsMarked_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("prev");
    QTest::addColumn<bool>("awaitsVideo");
    QTest::addColumn<bool>("marked");
    for (const char* operation : {"RefTimerTimer", "RefreshNow", "Wake"}) {
      const QString name = QString::fromLatin1(operation);
      QTest::addRow("%s: a video waiting", operation) << name << 3 << true << true;
      QTest::addRow("%s: a video playing", operation) << name << 3 << false << false;
      QTest::addRow("%s: a change pending, no video", operation) << name << 2 << false << false;
    }
    const QString opening = "ShowOpening";
    QTest::newRow("opened: a change") << opening << 2 << false << true;
    QTest::newRow("opened: a change to a video") << opening << 2 << true << true;
    QTest::newRow("opened again: a video") << opening << 3 << true << true;
    QTest::newRow("opened again: no video") << opening << 3 << false << false;
  }
  void openingIsMarked() {
    QFETCH(QString, operation);
    QFETCH(int, prev);
    QFETCH(bool, awaitsVideo);
    QFETCH(bool, marked);
    const std::map<QString, std::function<void(Viewer)>> operations{
        {"RefTimerTimer", display::RefTimerTimer},
        {"RefreshNow", display::RefreshNow},
        {"Wake", display::Wake},
        {"ShowOpening", display::ShowOpening}};
    S.CHNo = 3;
    S.CHPrev = prev;
    S.CurUrl = "rtsp://cam.example/stream";
    FakeWindow window;
    window.Open(S.CurUrl);
    window.awaitsVideo = awaitsVideo;

    operations.at(operation)(On(window));

    QCOMPARE(Lines(window.Calls("Waiting")),
             marked ? QStringList{"Waiting 3 rtsp://cam.example/stream"} : QStringList{});
  }

  // Stream parts that are never shown end the stream with "!": after a few refused in a row, or
  // by the watchdog, which runs from the first part not shown until one is.
  void refusedStreamPartsEndTheStream() {
    S.CurUrl = "http://cam.example/video.mjpg";
    FakeWindow window;
    display::NavigateCurUrl(On(window));
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 4; ++i) {
        Complete(window, StreamPart(window, S.CurUrl, "not a picture"));
        QVERIFY(!window.errorMark.empty());
        QVERIFY(window.enabled[1]);
      }
      QVERIFY(window.Calls("Refuse").empty());
      // A part shown in between starts the count again, and the watchdog watches from it.
      if (round == 0) Complete(window, StreamPart(window, S.CurUrl, jpeg_));
      if (round == 0) QVERIFY(window.enabled[1]);
    }
    Complete(window, StreamPart(window, S.CurUrl, "not a picture"));
    const QStringList refusals = Lines(window.Calls("Refuse"));
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals.front().contains("5 個続けて"), qPrintable(refusals.front()));
    QVERIFY(!window.enabled[1]);
  }

  // Cap asks the feed for what it shows, under the snapshot name of the channel: "Mok_" for the
  // built-in one, "NanoMi_" for any other.
  void capSavesWhatTheFeedShows_data() {
    QTest::addColumn<bool>("builtIn");
    QTest::newRow("built-in channel") << true;
    QTest::newRow("user channel") << false;
  }
  void capSavesWhatTheFeedShows() {
    QFETCH(bool, builtIn);
    S.CurUrl = builtIn ? P.DefUrl : "http://cam.example/video.mjpg";
    FakeWindow window;

    display::CapBtnClick(On(window));

    const std::vector<std::string> calls = window.Calls();
    QCOMPARE(calls.size(), std::size_t(1));
    const QString name = builtIn ? "Mok_" : "NanoMi_";
    QVERIFY2(QString::fromStdString(calls.front())
                 .contains(QRegularExpression("^Snapshot .*/" + name + "\\d{6}-\\d{6}\\.jpg$")),
             calls.front().c_str());
  }

 private:
  // Makes url's download hold bytes and returns the URL to fetch: for "file:" + a name, a
  // file:/// URL of that name in the temporary home; for any other URL, a cache entry
  // (removed when bytes is null).
  std::string Place(const QString& url, const QString& contentType, const QByteArray& bytes) {
    if (url.startsWith("file:")) {
      const QString name = "files/" + url.mid(5);
      const QString path = home_->Path() + "/" + name;
      if (bytes.isNull()) {
        QFile::remove(path);
        return TemporaryHome::FileUrl(path).toStdString();
      }
      return TemporaryHome::FileUrl(home_->Write(name, bytes)).toStdString();
    }
    if (bytes.isNull()) {
      RemoveCacheEntry(url.toStdString());
    } else {
      StoreCacheEntry(url.toStdString(), contentType.toStdString(), bytes);
    }
    return url.toStdString();
  }

  std::unique_ptr<TemporaryHome> home_;
  QByteArray jpeg_;
  QByteArray other_;
};

QTEST_GUILESS_MAIN(DisplayLogicTest)
#include "test_display_logic.moc"
