#include <malloc.h>

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <memory>

#include "display/FetchDisplay.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/UrlCache.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessStats.h"
#include "tests/support/SelfSignedTls.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

const int kTimeoutMs = PatienceMs(45000);
// The watchdog's interval is 9/10 of this; long enough for a loaded machine to finish every
// download that is meant to finish.
constexpr int kRefreshMs = 6000;
// The watchdog's interval where the server or the size limit ends the fetch.
const int kServerEndsWithinMs = kTimeoutMs * 8 / 9;
const QByteArray kUser = "viewer";
const QByteArray kPassword = "p@ss:w0rd";
const QByteArray kPasswordInUrl = "p%40ss%3Aw0rd";
const QByteArray kHtml = "<html><body><h1>Something went wrong</h1></body></html>";
constexpr qint64 kBodyLimit = 64 * 1024 * 1024;
// AddressSanitizer's quarantine of freed memory, as large as it is by default.
constexpr std::int64_t kQuarantine = 256 * 1024 * 1024;

TestHttpServer::Response Status(int status, const TestHttpServer::Headers& headers = {}) {
  TestHttpServer::Response response;
  response.status = status;
  response.headers = headers;
  response.headers.emplace_back("Content-Type", "text/html");
  response.body = kHtml;
  return response;
}

}  // namespace

class HostileServersTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<TestHttpServer>();
    // The network layer keeps one set of credentials per connection, so each scheme gets its own.
    digestServer_ = std::make_unique<TestHttpServer>();
    staleServer_ = std::make_unique<TestHttpServer>();
    picture_ = MakeJpeg(PhotoLike(320, 240, 0.3, 11));
    UseDefaultUrl(server_->Url("/cam.jpg"));
    server_->Route("/cam.jpg", TestHttpServer::Content(picture_));
    RouteFaults();
    form_ = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Image1->Empty(), kTimeoutMs);
    DriveRefreshesByHand(*form_, kRefreshMs);
  }

  // Every test leaves the window as it found it, whatever failed.
  void cleanup() { ResetAfterTest(*form_, kRefreshMs); }

  void cleanupTestCase() {
    form_.reset();
    staleServer_.reset();
    digestServer_.reset();
    server_.reset();
  }

  // Each fault ends in the right picture or in "!" with its reason, within the watchdog.
  void metEachFault_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("watchdog");  // stopped by the watchdog, not by the server

    QTest::newRow("connection refused") << RefusedUrl() << false << "接続できません" << false;
    QTest::newRow("never answers") << Url("/silent") << false << "時間切れ" << true;
    QTest::newRow("stalls after headers") << Url("/stall") << false << "時間切れ" << true;
    QTest::newRow("slow trickle within the interval") << Url("/trickle") << true << "" << false;
    QTest::newRow("404 with HTML") << Url("/missing") << false << "HTTP 404" << false;
    QTest::newRow("500 with HTML") << Url("/broken") << false << "HTTP 500" << false;
    QTest::newRow("redirect to the picture") << Url("/moved") << true << "" << false;
    QTest::newRow("JPEG from a script") << Url("/cgi-bin/snapshot.cgi") << true << "" << false;
    QTest::newRow("JPEG from a script, type with parameters")
        << Url("/image.php") << true << "" << false;
    QTest::newRow("redirect loop") << Url("/loop") << false << "リダイレクトが多すぎます" << false;
    // Compression is never asked for, and never inflated on the window's thread.
    QTest::newRow("gzip encoded") << Url("/gzip") << false << "圧縮された応答には対応していません"
                                  << false;
    QTest::newRow("chunked") << Url("/chunked") << true << "" << false;
    QTest::newRow("body shorter than its length")
        << Url("/short") << false << "接続が途中で切れました" << false;
    QTest::newRow("body never ends") << Url("/endless") << false << "大きすぎます" << false;
    // A boundary beyond 70 characters is refused before any search for it begins.
    QTest::newRow("stream with a long boundary, never delimited")
        << Url("/long-boundary") << false << "区切り文字列が長すぎます" << false;
    // Only a 200 is a stream: a failure naming a boundary keeps the size limit.
    QTest::newRow("500 naming a stream, body never ends")
        << Url("/failed-stream") << false << "大きすぎます" << false;
    QTest::newRow("stream, gzip encoded") << Url("/gzip-stream") << false << "圧縮された" << false;
    for (const HostileStream& hostile : HostileStreams()) {
      QTest::newRow(hostile.name) << Url(hostile.path) << false << hostile.reason
                                  << hostile.watchdog;
    }
    QTest::newRow("Basic authentication")
        << AuthUrl(*server_, "/basic", kPasswordInUrl) << true << "" << false;
    QTest::newRow("Basic, wrong password")
        << AuthUrl(*server_, "/basic", "wrong-" + kPasswordInUrl) << false << "HTTP 401" << false;
    QTest::newRow("Basic, password typed as it is")
        << AuthUrl(*server_, "/basic", kPassword) << true << "" << false;
    QTest::newRow("Digest authentication")
        << AuthUrl(*digestServer_, "/digest", kPasswordInUrl) << true << "" << false;
    QTest::newRow("Digest, password typed as it is")
        << AuthUrl(*digestServer_, "/digest", kPassword) << true << "" << false;
    QTest::newRow("Digest, wrong password")
        << AuthUrl(*digestServer_, "/digest", "wrong-" + kPasswordInUrl) << false << "HTTP 401"
        << false;
    // One renewal of the nonce per request; a second one for the same request is a failure.
    QTest::newRow("Digest, every nonce stale")
        << AuthUrl(*staleServer_, "/stale", kPasswordInUrl) << false << "認証できません" << false;
  }
  void metEachFault() {
    QFETCH(QString, url);
    QFETCH(bool, shown);
    QFETCH(QString, reason);
    QFETCH(bool, watchdog);
    ScriptedDialogs dialogs;
    QSignalSpy watchdogTicks(form_->StpTimer, &TTimer::OnTimer);
    // Where the server or the size limit ends the fetch, a slow machine must not let the
    // watchdog get there first.
    if (!watchdog) form_->StpTimer->SetInterval(kServerEndsWithinMs);

    const ChannelOutcome outcome = Fetch(url);

    QVERIFY2(outcome.marked == !shown && outcome.reason.contains(reason),
             qPrintable(outcome.reason));
    QCOMPARE(outcome.picture, shown ? QSize(320, 240) : QSize(0, 0));
    QCOMPARE(watchdogTicks.count(), watchdog ? 1 : 0);
    QVERIFY(!form_->StpTimer->Enabled());
    QVERIFY(dialogs.Shown().empty());
    for (const QByteArray& secret : {kPassword, kPasswordInUrl}) {
      QVERIFY(!outcome.reason.contains(QString::fromUtf8(secret)));
    }
    // A failed download leaves nothing in the cache to be taken for the picture later.
    if (!shown) QCOMPARE(LookupCacheFile(url.toStdString()), std::string());
  }

  // With no room for the cache file (a full disk) the picture is shown all the same; the cache's
  // failure is said in its tooltip, not as "!".
  void fullDiskStillShowsThePicture() {
    ScriptedDialogs dialogs;
    server_->Route("/full-disk.jpg", TestHttpServer::Content(picture_));
    ChannelOutcome outcome;
    {
      FileSizeLimit limit(1024);
      outcome = Fetch(Url("/full-disk.jpg"));
    }
    QVERIFY2(!outcome.marked, qPrintable(outcome.reason));
    QCOMPARE(outcome.picture, QSize(320, 240));
    const QString tip = form_->Image1->toolTip();
    QVERIFY2(tip.contains("キャッシュに保存できませんでした"), qPrintable(tip));
    QVERIFY(dialogs.Shown().empty());
  }

  // The user's stop calls the refresh off and shows the last picture again, without "!".
  void userStopShowsTheLastPictureAgain() {
    ScriptedDialogs dialogs;
    auto served = std::make_shared<int>(0);
    server_->Route("/stalls-later", [this, served](const TestHttpServer::Request&) {
      TestHttpServer::Response response = TestHttpServer::Content(picture_);
      response.neverAnswer = ++*served > 1;
      return response;
    });
    const QString url = Url("/stalls-later");
    QVERIFY(!Fetch(url).marked);

    QSignalSpy completed(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form_->PopMnuRefClick();
    form_->RefTimer->SetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/stalls-later"), 2, kTimeoutMs);
    form_->PopMnuStpClick();
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, kTimeoutMs);

    QCOMPARE(form_->ErrLbl->text(), QString());
    QCOMPARE(form_->Image1->PictureSize(), QSize(320, 240));
    QVERIFY(!LookupCacheFile(url.toStdString()).empty());
    QVERIFY(dialogs.Shown().empty());
  }

  // A server renewing its nonce for ever gets no more than a few requests: bare, with the
  // credentials, with the renewed nonce, and the one whose sending shows the second renewal.
  void staleNonceLoopIsBounded() {
    const QString url = AuthUrl(*staleServer_, "/stale", kPasswordInUrl);
    const int before = staleServer_->Requests("/stale");
    QVERIFY(Fetch(url).marked);
    QVERIFY2(staleServer_->Requests("/stale") - before <= 4,
             qPrintable(QString::number(staleServer_->Requests("/stale") - before)));
  }

  void redirectLoopIsBounded() {
    const int before = server_->Requests("/loop");
    QVERIFY(Fetch(Url("/loop")).marked);
    QVERIFY(server_->Requests("/loop") - before <= 11);
  }

  // The reply is dropped at the size limit and its memory given back.
  void endlessBodyStopsAtTheLimit() {
    const qint64 sentBefore = server_->BytesSent("/endless");
    const std::int64_t residentBefore = ResidentBytes();
    if (!ResetPeakResident()) QSKIP("this kernel keeps no resettable peak");
    const std::int64_t peakBefore = PeakResidentBytes();
    // The size limit must end the fetch, not a watchdog that a slow machine lets run out first.
    form_->StpTimer->SetInterval(kServerEndsWithinMs);
    QSignalSpy watchdogTicks(form_->StpTimer, &TTimer::OnTimer);

    const ChannelOutcome outcome = Fetch(Url("/endless"));

    QVERIFY2(outcome.marked && outcome.reason.contains("大きすぎます"), qPrintable(outcome.reason));
    QCOMPARE(watchdogTicks.count(), 0);
    // The viewer hangs up, so the server stops sending.
    QTRY_COMPARE_WITH_TIMEOUT(server_->EndlessBodiesOpen(), 0, kTimeoutMs);
    const qint64 sent = server_->BytesSent("/endless") - sentBefore;
    // What the network stack holds in flight comes on top of the limit.
    QVERIFY2(sent > kBodyLimit && sent < 2 * kBodyLimit, qPrintable(QString::number(sent)));
    // Under the sanitizers freed memory waits in a quarantine before it is used again, so what
    // the quarantine holds comes on top, however much of it earlier tests have filled.
    const std::int64_t quarantine =
        qEnvironmentVariableIsSet("NANOMIRU_SANITIZED") ? kQuarantine : 0;
    const std::int64_t peakGrowth = PeakResidentBytes() - peakBefore;
    QVERIFY2(peakGrowth < 3 * kBodyLimit + quarantine, qPrintable(QString::number(peakGrowth)));
    // The allocator may keep freed pages for later; handing them back first leaves only what
    // is still in use.
    QTRY_VERIFY_WITH_TIMEOUT(
        (malloc_trim(0), ResidentBytes() - residentBefore < 16 * 1024 * 1024 + quarantine),
        kTimeoutMs);
  }

  // An answer that never ends takes no more memory than its limits allow, whatever it is made of.
  void endlessAnswersStayBounded_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("watchdog");
    for (const HostileStream& hostile : HostileStreams()) {
      QTest::newRow(hostile.name) << hostile.path << hostile.reason << hostile.watchdog;
    }
  }
  void endlessAnswersStayBounded() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QFETCH(bool, watchdog);
    if (!ResetPeakResident()) QSKIP("this kernel keeps no resettable peak");
    const std::int64_t peakBefore = PeakResidentBytes();
    if (!watchdog) form_->StpTimer->SetInterval(kServerEndsWithinMs);

    const ChannelOutcome outcome = Fetch(Url(path));

    QVERIFY2(outcome.marked && outcome.reason.contains(reason), qPrintable(outcome.reason));
    QTRY_COMPARE_WITH_TIMEOUT(server_->EndlessBodiesOpen(), 0, kTimeoutMs);
    const std::int64_t quarantine =
        qEnvironmentVariableIsSet("NANOMIRU_SANITIZED") ? kQuarantine : 0;
    const std::int64_t peakGrowth = PeakResidentBytes() - peakBefore;
    QVERIFY2(peakGrowth < 32 * 1024 * 1024 + quarantine, qPrintable(QString::number(peakGrowth)));
  }

  // Also where a plain http camera sends the viewer on to https.
  void selfSignedCertificateIsRefused_data() {
    QTest::addColumn<bool>("redirected");
    QTest::newRow("https channel") << false;
    QTest::newRow("http channel redirected to https") << true;
  }

  void selfSignedCertificateIsRefused() {
    QFETCH(bool, redirected);
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    QSslServer tls;
    tls.setSslConfiguration(SelfSignedServerConfiguration());
    QVERIFY(tls.listen(QHostAddress::LocalHost));
    ScriptedDialogs dialogs;
    // The handshake ends the fetch: on a busy machine it may take longer than an interval, and
    // the watchdog must not get there first.
    form_->StpTimer->SetInterval(kServerEndsWithinMs);
    const QString secure = QString("https://127.0.0.1:%1/cam.jpg").arg(tls.serverPort());
    server_->Route("/to-https", Status(302, {{"Location", secure.toUtf8()}}));

    const ChannelOutcome outcome = Fetch(redirected ? Url("/to-https") : secure);

    QVERIFY(outcome.marked);
    QVERIFY2(outcome.reason.contains("証明書が信頼できない"), qPrintable(outcome.reason));
    // Only the user can trust it: asked about the server that showed it (No, here), the
    // channel stays refused.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.Shown().size(), std::size_t(1), kTimeoutMs);
    const QString question = QString::fromStdString(dialogs.Shown()[0].text);
    QVERIFY2(question.contains("ポート: " + QString::number(tls.serverPort()) + "\r\n"),
             qPrintable(question));
    QCOMPARE(form_->ErrLbl->text(), QStringLiteral("!"));
  }

  // While a server keeps silent the window goes on: the refresh timer ticks, each tick gives up
  // the silent fetch with "!", the menu opens.
  void windowStaysResponsive() {
    ScriptedDialogs dialogs;
    form_->state.CurUrl = Url("/silent").toStdString();
    QSignalSpy refreshes(form_->RefTimer, &TTimer::OnTimer);
    QSignalSpy completions(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    display::SetRefreshInterval(form_->Self(), 1000);
    form_->Feed1->Open(form_->state.CurUrl);
    form_->RefTimer->SetEnabled(true);

    QTRY_VERIFY_WITH_TIMEOUT(refreshes.count() >= 3 && completions.count() >= 2, kTimeoutMs);
    QCOMPARE(form_->ErrLbl->text(), QStringLiteral("!"));
    form_->PopupMenu1->popup(QPoint(20, 20));
    QTRY_VERIFY_WITH_TIMEOUT(form_->PopupMenu1->isVisible(), kTimeoutMs);
    form_->PopupMenu1->hide();

    form_->RefTimer->SetEnabled(false);
    display::SetRefreshInterval(form_->Self(), kRefreshMs);
    form_->PopMnuStpClick();
    QVERIFY(dialogs.Shown().empty());
  }

  // Round after round of faults leave no memory, descriptors or connections behind.
  void repeatedFaultsLeaveNothingBehind() {
    ScriptedDialogs dialogs;
    const QStringList urls = {RefusedUrl(),  Url("/missing"), Url("/broken"),  Url("/loop"),
                              Url("/short"), Url("/gzip"),    Url("/chunked"), Url("/moved")};
    const auto round = [&] {
      for (const QString& url : urls) Fetch(url);
      // A silent server and a stalled one, stopped from the menu.
      for (const char* path : {"/silent", "/stall"}) {
        form_->state.CurUrl = Url(path).toStdString();
        QSignalSpy completed(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
        form_->Feed1->Open(form_->state.CurUrl);
        QTRY_VERIFY_WITH_TIMEOUT(server_->Requests(path) > 0, kTimeoutMs);
        form_->PopMnuStpClick();
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, kTimeoutMs);
      }
    };
    // Kept-alive connections would stay idle until the network layer's own expiry (two
    // minutes); the server hangs them up soon, so that what remains is what leaked.
    server_->SetLimits({0, 0, 500});
    for (int i = 0; i < 5; ++i) round();
    QTRY_COMPARE_WITH_TIMEOUT(server_->OpenConnections(), 0, kTimeoutMs);
    const int descriptors = OpenFileDescriptors();
    const std::int64_t resident = ResidentBytes();

    for (int i = 0; i < 30; ++i) round();

    QTRY_COMPARE_WITH_TIMEOUT(server_->OpenConnections(), 0, kTimeoutMs);
    int now = 0;
    QVERIFY2(
        SeenWithin([&] { return (now = OpenFileDescriptors()) <= descriptors; }, kTimeoutMs),
        qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(now).arg(descriptors)));
    server_->SetLimits({});
    // A sanitizer's allocator holds freed memory back on purpose, so there it proves nothing.
    const std::int64_t growth = ResidentBytes() - resident;
    if (!qEnvironmentVariableIsSet("NANOMIRU_SANITIZED")) {
      QVERIFY2(growth < 2 * 1024 * 1024, qPrintable(QString::number(growth)));
    }
    QVERIFY(dialogs.Shown().empty());
  }

 private:
  QString Url(const QString& path) const { return server_->Url(path); }

  // path on the server with user name and password in the URL.
  static QString AuthUrl(const TestHttpServer& server, const QString& path,
                         const QByteArray& password) {
    // Built by joining: the encoded password's "%3A" must not meet QString::arg.
    return "http://" + QString::fromLatin1(kUser + ":" + password) +
           "@127.0.0.1:" + QString::number(server.Port()) + path;
  }

  // A loopback port nobody listens on.
  static QString RefusedUrl() {
    static const quint16 port = [] {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost);
      return probe.serverPort();
    }();
    return QString("http://127.0.0.1:%1/cam.jpg").arg(port);
  }

  // Answers that go on for ever, each made to hold the window or its memory, and how each ends.
  struct HostileStream {
    const char* name;
    QString path;
    QByteArray head;
    QByteArray filler;
    QString reason;
    bool watchdog;  // ended by the watchdog, not by a limit of the answer
  };
  static std::vector<HostileStream> HostileStreams() {
    const QByteArray stream =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n";
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
    return {
        {"endless chunked trailers", "/endless-trailers",
         "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n" + chunked + "\r\n5\r\nhello\r\n0\r\n",
         "X-Trailer: " + QByteArray(50, 't') + "\r\n", "ヘッダーが大きすぎます", false},
        {"stream in 1-byte chunks", "/one-byte-chunks", stream + chunked + "\r\n", "1\r\nx\r\n",
         "時間切れ", true},
        {"endless chunk extension", "/chunk-extension", stream + chunked + "\r\n1;", "e",
         "チャンクの区切りが長すぎます", false},
        {"endless empty stream parts", "/empty-parts", stream + "\r\n", "--frame\r\n\r\n",
         "時間切れ", true},
        {"70-character boundary over a body like it", "/long-boundary-over-a",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" +
             QByteArray(70, 'a') + "\r\n\r\n",
         "a", "時間切れ", true},
    };
  }

  void RouteFaults() {
    for (const HostileStream& hostile : HostileStreams()) {
      TestHttpServer::Response response;
      response.raw = hostile.head;
      response.filler = hostile.filler;
      response.endlessBody = true;
      server_->Route(hostile.path, response);
    }
    TestHttpServer::Response gzipStream =
        TestHttpServer::Content(TestHttpServer::Gzip("--frame\r\nContent-Type: image/jpeg\r\n\r\n" +
                                                     picture_ + "\r\n--frame--\r\n"),
                                "multipart/x-mixed-replace; boundary=frame");
    gzipStream.headers.emplace_back("Content-Encoding", "gzip");
    server_->Route("/gzip-stream", gzipStream);
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    server_->Route("/silent", silent);
    TestHttpServer::Response stall = TestHttpServer::Content(picture_);
    stall.stallAfterHeaders = true;
    server_->Route("/stall", stall);
    TestHttpServer::Response trickle = TestHttpServer::Content(picture_);
    trickle.trickleBytes = std::max<int>(1, static_cast<int>(picture_.size() / 10));
    trickle.trickleIntervalMs = 50;
    server_->Route("/trickle", trickle);
    server_->Route("/missing", Status(404));
    server_->Route("/broken", Status(500));
    server_->Route("/moved", Status(302, {{"Location", "/cam.jpg"}}));
    server_->Route("/cgi-bin/snapshot.cgi", TestHttpServer::Content(picture_));
    server_->Route("/image.php", TestHttpServer::Content(picture_, "Image/JPEG; charset=binary"));
    server_->Route("/loop", Status(302, {{"Location", "/loop"}}));
    TestHttpServer::Response gzip = TestHttpServer::Content(TestHttpServer::Gzip(picture_));
    gzip.headers.emplace_back("Content-Encoding", "gzip");
    server_->Route("/gzip", gzip);
    TestHttpServer::Response chunked = TestHttpServer::Content(picture_);
    chunked.chunkBytes = 1000;
    server_->Route("/chunked", chunked);
    TestHttpServer::Response shortBody;
    shortBody.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                    QByteArray::number(picture_.size() + 1000) + "\r\n\r\n" + picture_;
    shortBody.closeAfter = true;
    server_->Route("/short", shortBody);
    TestHttpServer::Response endless = TestHttpServer::Content({});
    endless.endlessBody = true;
    server_->Route("/endless", endless);
    TestHttpServer::Response longBoundary = endless;
    longBoundary.headers = {
        {"Content-Type", "multipart/x-mixed-replace; boundary=" + QByteArray(8000, 'x') + "y"}};
    server_->Route("/long-boundary", longBoundary);
    TestHttpServer::Response failedStream = endless;
    failedStream.status = 500;
    failedStream.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}};
    server_->Route("/failed-stream", failedStream);
    server_->Route("/basic", TestHttpServer::RequireBasic(kUser, kPassword,
                                                          TestHttpServer::Content(picture_)));
    staleServer_->Route("/stale", TestHttpServer::DigestAlwaysStale());
    digestServer_->Route("/digest", TestHttpServer::RequireDigest(
                                        kUser, kPassword, TestHttpServer::Content(picture_)));
  }

  ChannelOutcome Fetch(const QString& url) { return FetchAsChannel(*form_, url, kTimeoutMs); }

  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<TestHttpServer> digestServer_;
  std::unique_ptr<TestHttpServer> staleServer_;
  std::unique_ptr<TForm1> form_;
  QByteArray picture_;
};

QTEST_MAIN(HostileServersTest)
#include "test_hostile_servers.moc"
