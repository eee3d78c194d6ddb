/*
 * Drives HttpTransfer against HTTP servers running in the test process, plus lighttpd for one
 * case, and checks what reaches the handlers and what the servers were asked for. Fetch is the
 * usual path: it starts the shared transfer, runs the event loop until the recording handlers mark
 * the outcome done, then adds the response head. Tests that need pins or their own limits build
 * the transfer first, because Fetch keeps one that already exists. Tests that must act while data
 * arrives install their own handlers and poll counters instead. Server, transfer and outcome are
 * members shared by the helpers, and the first two are renewed for each data row.
 */
#include <QFile>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "platform/net/HttpTransfer.h"
#include "tests/support/DeadResolver.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/SelfSignedTls.h"
#include "tools/loopback/TestHttpServer.h"

// Lets a response travel through QVariant, which addColumn and QFETCH rely on for the data tables.
// The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

// The longest wait for one event. Waits end as soon as their condition holds, so a larger value
// slows down only failing runs.
const int kTimeoutMs = PatienceMs(10000);
const QByteArray kUser = "viewer";
const QByteArray kPassword = "p@ss:w0rd";
// kPassword percent-encoded for use inside a URL. Unencoded, its "@" would end the credentials
// early and its ":" would look like the separator after the user name. The servers are given the
// decoded form, so a match also proves that the transfer decodes it.
const QByteArray kPasswordInUrl = "p%40ss%3Aw0rd";

TestHttpServer::Response Moved(const QString& location) {
  TestHttpServer::Response response;
  response.status = 302;
  response.headers = {{"Location", location.toUtf8()}};
  return response;
}

QString WithUser(QString url, const QByteArray& password) {
  return url.replace("://", "://" + kUser + ":" + password + "@");
}

}  // namespace

class HttpTransferTest : public QObject {
  Q_OBJECT

  // What one transfer brought.
  struct Outcome {
    // Stays false when the transfer is stopped or still running; only the completion handler sets
    // it.
    bool done = false;
    QString failure;
    // Filled in by Fetch after the end. Outcomes recorded without Fetch keep this at its default.
    HttpHead head;
    QByteArray body;
  };

 private slots:
  // Qt Test calls this before every data row, so request counts start afresh and tests can compare
  // them exactly.
  void init() { server_ = std::make_unique<TestHttpServer>(); }
  void cleanup() {
    // The transfer goes before its server, so no transfer is left running against a server that is
    // being torn down, even when a test returned in the middle of an endless body.
    transfer_.reset();
    server_.reset();
  }

  void answerReachesTheHandlers_data() {
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    TestHttpServer::Response plain = TestHttpServer::Content("the picture");
    plain.headers += {{"ETag", "\"v1\""}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}};
    QTest::newRow("plain") << plain << 200 << QByteArray("the picture");
    TestHttpServer::Response chunked = TestHttpServer::Content(QByteArray(5000, 'c'));
    // 5000 is not a multiple of 700, so the body also ends on a short piece: 7 × 700 = 4900, then
    // 100.
    chunked.chunkBytes = 700;
    QTest::newRow("chunked") << chunked << 200 << QByteArray(5000, 'c');
    TestHttpServer::Response missing = TestHttpServer::Content("<html>no</html>", "text/html", 404);
    // An HTTP error status is an ordinary outcome: the status is reported with no failure text,
    // and the page itself is kept from the body handler.
    QTest::newRow("error page, body dropped") << missing << 404 << QByteArray();
    TestHttpServer::Response unchanged;
    unchanged.status = 304;
    QTest::newRow("not modified") << unchanged << 304 << QByteArray();
  }

  void answerReachesTheHandlers() {
    QFETCH(TestHttpServer::Response, response);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    server_->Route("/cam.jpg", response);

    const Outcome outcome = Fetch(server_->Url("/cam.jpg"), {}, {"If-None-Match: \"v0\""});

    QCOMPARE(outcome.failure, QString());
    QCOMPARE(outcome.head.status, status);
    QCOMPARE(outcome.body, body);
    QCOMPARE(server_->LastRequest("/cam.jpg").Header("If-None-Match"), QByteArray("\"v0\""));
    QCOMPARE(server_->LastRequest("/cam.jpg").Header("Accept-Encoding"), QByteArray("identity"));
    // Picks out the plain row, whose two added headers take it past this size. The other rows
    // carry no ETag or Last-Modified to compare.
    if (response.headers.size() > 2) {
      QCOMPARE(outcome.head.contentType, std::string("image/jpeg"));
      QCOMPARE(outcome.head.etag, std::string("\"v1\""));
      QCOMPARE(outcome.head.lastModified, std::string("Wed, 21 Oct 2015 07:28:00 GMT"));
      // The length of "the picture" in bytes.
      QCOMPARE(outcome.head.contentLength, 11);
    }
  }

  // Redirects are counted, and once a hop is https no later one may be plain http: a pinned
  // https server stands in for a trusted one in the middle of the chain.
  void redirectsAreCheckedHopByHop_data() {
    QTest::addColumn<QString>("chain");  // where each hop leads: h = http, s = https
    QTest::addColumn<QString>("failure");
    QTest::newRow("http to http") << "hh"
                                  << "";
    QTest::newRow("http to https") << "hs"
                                   << "";
    QTest::newRow("https to http") << "sh"
                                   << "安全でないリダイレクトです";
    QTest::newRow("http to https to http") << "hsh"
                                           << "安全でないリダイレクトです";
    // A chain of n letters makes n - 1 redirects. These 11 letters give ten, the most that is
    // allowed; the 12 of the next row give one too many.
    QTest::newRow("ten redirects") << "hhhhhhhhhhh"
                                   << "";
    QTest::newRow("eleven redirects") << "hhhhhhhhhhhh"
                                      << "リダイレクトが多すぎます";
  }

  void redirectsAreCheckedHopByHop() {
    QFETCH(QString, chain);
    QFETCH(QString, failure);
    const QSslConfiguration tls = SelfSignedServerConfiguration();
    TestHttpServer secure(nullptr, 0, &tls);
    // Each hop redirects to the next, and the last one serves the body. For "hsh", the plain
    // server's /hop0 leads to /hop1 on the secure server, which leads back to /hop2 on the plain
    // one; the transfer has to give up at that last step.
    for (int hop = 0; hop < chain.size(); ++hop) {
      TestHttpServer& here = chain[hop] == 's' ? secure : *server_;
      const QString path = QString("/hop%1").arg(hop);
      if (hop + 1 == chain.size()) {
        here.Route(path, TestHttpServer::Content("the end"));
        continue;
      }
      TestHttpServer& next = chain[hop + 1] == 's' ? secure : *server_;
      here.Route(path, Moved(next.Url(QString("/hop%1").arg(hop + 1))));
    }
    // The transfer has to exist before pins can be set on it. Fetch then uses this one rather than
    // making its own.
    UseTransfer({});
    // Both servers share a host, so only the port tells them apart. The empty string means there
    // is no pin for that server.
    transfer_->SetPins([&](const std::string&, int port) {
      return port == secure.Port() ? SelfSignedPin() : std::string();
    });

    const Outcome outcome = Fetch((chain[0] == 's' ? secure : *server_).Url("/hop0"));

    QCOMPARE(outcome.failure, failure);
    QCOMPARE(outcome.body, failure.isEmpty() ? QByteArray("the end") : QByteArray());
    const QString last = QString("/hop%1").arg(chain.size() - 1);
    // A refused redirect must not even be requested: the last path is counted on both servers,
    // since either may hold it, and it must have been asked for once or not at all.
    QCOMPARE(server_->Requests(last) + secure.Requests(last), failure.isEmpty() ? 1 : 0);
  }

  // The URL's credentials go to its own server; a redirect elsewhere leaves them behind, and
  // another transfer to the same server never sends them.
  void credentialsStayWithTheirUrl_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("elsewhere");  // the picture is on another port, behind a redirect
    QTest::newRow("Basic") << "Basic" << false;
    QTest::newRow("Digest") << "Digest" << false;
    QTest::newRow("Basic, redirected elsewhere") << "Basic" << true;
  }

  void credentialsStayWithTheirUrl() {
    QFETCH(QString, scheme);
    QFETCH(bool, elsewhere);
    TestHttpServer other;
    const TestHttpServer::Response picture = TestHttpServer::Content("the picture");
    const TestHttpServer::Handler guarded =
        scheme == "Basic" ? TestHttpServer::RequireBasic(kUser, kPassword, picture)
                          : TestHttpServer::RequireDigest(kUser, kPassword, picture);
    (elsewhere ? other : *server_).Route("/private.jpg", guarded);
    server_->Route("/open.jpg", picture);
    // The guarded picture is then on the other server, and the URL with the credentials names only
    // the server that redirects there.
    if (elsewhere) server_->Route("/start.jpg", Moved(other.Url("/private.jpg")));
    const QString path = elsewhere ? "/start.jpg" : "/private.jpg";

    const Outcome own = Fetch(WithUser(server_->Url(path), kPasswordInUrl));
    QCOMPARE(own.failure, QString());
    // The redirected request arrives without credentials, so the other server answers 401. That is
    // the wanted result here, and it is a status, not a failure.
    QCOMPARE(own.head.status, elsewhere ? 401 : 200);
    QCOMPARE(other.LastRequest("/private.jpg").Header("Authorization"), QByteArray());

    // Another channel of the same camera, without credentials, on the same transfer and on
    // another one.
    const Outcome open = Fetch(server_->Url("/open.jpg"));
    QCOMPARE(open.head.status, 200);
    QCOMPARE(server_->LastRequest("/open.jpg").Header("Authorization"), QByteArray());
    Outcome neighbour;
    // The recorder keeps a reference to neighbour, which is declared first so that it outlives
    // this transfer.
    HttpTransfer other2(NetworkPolicy{}, Recorder(neighbour));
    other2.Start(server_->Url("/open.jpg").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(neighbour.done, kTimeoutMs);
    // One request from each transfer. This also proves that the header checked next belongs to the
    // second one.
    QCOMPARE(server_->Requests("/open.jpg"), 2);
    QCOMPARE(server_->LastRequest("/open.jpg").Header("Authorization"), QByteArray());
  }

  // One transfer stepping between cameras of either scheme: what it learnt of one camera's
  // authentication is never used at another, and each one's first fetch gets its picture.
  void authenticationStaysWithItsCamera() {
    TestHttpServer basic;
    const TestHttpServer::Response picture = TestHttpServer::Content("the picture");
    server_->Route("/private.jpg", TestHttpServer::RequireDigest(kUser, kPassword, picture));
    basic.Route("/private.jpg", TestHttpServer::RequireBasic(kUser, kPassword, picture));
    const QString digestUrl = WithUser(server_->Url("/private.jpg"), kPasswordInUrl);
    const QString basicUrl = WithUser(basic.Url("/private.jpg"), kPasswordInUrl);

    // The first Fetch makes the transfer and the other three reuse it, so anything kept from one
    // server could reach the next. Going round twice also covers the return to a server already
    // visited.
    for (const QString& url : {digestUrl, basicUrl, digestUrl, basicUrl}) {
      const Outcome outcome = Fetch(url);
      QCOMPARE(outcome.failure, QString());
      QCOMPARE(outcome.head.status, 200);
    }
    // Basic goes out only once asked for, never as a guess left over from the Digest camera.
    QVERIFY(!basic.LastRequest("/private.jpg").Header("Authorization").startsWith("Digest"));
  }

  // lighttpd's Digest with the algorithm RFC 7616 made the default.
  void digestSha256WithLighttpd() {
    // lighttpd gets the decoded password, while the URLs below carry the encoded one.
    LighttpdServer lighttpd(kUser, kPassword, "SHA-256");
    if (!lighttpd.Available()) QSKIP("lighttpd not installed");
    QFile picture(lighttpd.Root() + "/private/cam.jpg");
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write("digest picture");
    // QFile buffers writes, so the file has to be closed before lighttpd can be sure to find the
    // whole content.
    picture.close();

    const Outcome right = Fetch(lighttpd.Url("/private/cam.jpg", kUser + ":" + kPasswordInUrl));
    QCOMPARE(right.head.status, 200);
    QCOMPARE(right.body, QByteArray("digest picture"));
    const Outcome wrong = Fetch(lighttpd.Url("/private/cam.jpg", kUser + ":wrong"));
    QCOMPARE(wrong.head.status, 401);
  }

  void limitsEndTheTransfer_data() {
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<QString>("failure");

    TestHttpServer::Response announced = TestHttpServer::Content("x");
    // 2,000,000 is above the cap of 1,048,576 bytes, and the server stalls after the headers. The
    // failure must therefore come from the announced length alone, before any body has arrived.
    // The stall and time limits of this row are far too long to end it first.
    announced.headers.emplace_back("Content-Length", "2000000");
    announced.stallAfterHeaders = true;
    QTest::newRow("announced over the cap") << announced << 60'000 << 300'000 << "1 MiB 超";
    TestHttpServer::Response endless = TestHttpServer::Content({});
    endless.endlessBody = true;
    QTest::newRow("endless body") << endless << 60'000 << 300'000 << "1 MiB 超";
    // Compression is never asked for; a body sent so all the same is refused, never inflated.
    TestHttpServer::Response gzip = TestHttpServer::Content(TestHttpServer::Gzip("zipped"));
    gzip.headers.emplace_back("Content-Encoding", "gzip");
    QTest::newRow("gzip") << gzip << 60'000 << 300'000
                          << "圧縮された応答には対応していません (Content-Encoding: gzip)";
    // Three MiB of zeros shrink to a few KiB, so the bytes sent stay under the cap. The expected
    // text is about compression, not size: the body is refused without being unpacked.
    TestHttpServer::Response bomb =
        TestHttpServer::Content(TestHttpServer::Gzip(QByteArray(3 * 1024 * 1024, '\0')));
    bomb.headers.emplace_back("Content-Encoding", "gzip");
    QTest::newRow("small, over the cap once unzipped") << bomb << 60'000 << 300'000 << "圧縮";
    const QByteArray chunkedHead =
        "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The zero-length chunk ends the body, but the empty line that would end the trailers never
    // comes. Trailer bytes are not body bytes, so the body cap cannot stop this.
    QTest::newRow("endless trailers") << Endless(chunkedHead + "5\r\nhello\r\n0\r\n",
                                                 "X-Trailer: " + QByteArray(40, 't') + "\r\n")
                                      << 60'000 << 300'000 << "ヘッダーが大きすぎます";
    QTest::newRow("endless header lines")
        << Endless("HTTP/1.1 200 OK\r\n", "X-Header: " + QByteArray(40, 'h') + "\r\n") << 60'000
        << 300'000 << "ヘッダーが大きすぎます";
    // Each interim answer is a complete header block of 25 bytes. A limit applied to each block
    // alone would never be reached, so the sizes have to add up across blocks.
    QTest::newRow("endless 1xx answers") << Endless({}, "HTTP/1.1 100 Continue\r\n\r\n") << 60'000
                                         << 300'000 << "ヘッダーが大きすぎます";
    // The chunk's size line never ends, so neither a header nor a body byte is ever completed,
    // although data keeps flowing and the stall limit is not reached.
    QTest::newRow("endless chunk extension")
        << Endless(chunkedHead + "1;", "a") << 60'000 << 300'000 << "チャンクの区切りが長すぎます";
    // Error pages are not handed to the body handler, yet their bytes still count towards the cap.
    TestHttpServer::Response error =
        TestHttpServer::Content(QByteArray(2 * 1024 * 1024, 'e'), "text/html", 500);
    QTest::newRow("huge error page") << error << 60'000 << 300'000 << "1 MiB 超";
    TestHttpServer::Response stall = TestHttpServer::Content(QByteArray(1000, 'x'));
    stall.stallAfterHeaders = true;
    QTest::newRow("stalls") << stall << 300 << 300'000 << "秒間なにも届きません";
    // Not even a status line comes, so this shows that the stall limit also covers the wait for
    // the first byte.
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    QTest::newRow("never answers") << silent << 300 << 300'000 << "秒間なにも届きません";
    // One byte every 20 ms would need about 2000 s for the whole body. No gap comes near the 60 s
    // stall limit, so only the time limit of 1000 ms can end it.
    TestHttpServer::Response trickle = TestHttpServer::Content(QByteArray(100'000, 'x'));
    trickle.trickleBytes = 1;
    trickle.trickleIntervalMs = 20;
    QTest::newRow("trickles past the time limit")
        << trickle << 60'000 << 1000 << "秒のうちに終わりません";
  }

  void limitsEndTheTransfer() {
    QFETCH(TestHttpServer::Response, response);
    QFETCH(int, stallMs);
    QFETCH(int, timeLimitMs);
    QFETCH(QString, failure);
    NetworkPolicy policy;
    policy.maxBodyBytes = 1024 * 1024;
    policy.stallLimit = std::chrono::milliseconds(stallMs);
    policy.timeLimit = std::chrono::milliseconds(timeLimitMs);
    server_->Route("/limited", response);
    UseTransfer(policy);

    const Outcome outcome = Fetch(server_->Url("/limited"));

    // The table holds fragments because the full messages carry more than the fixed words, such as
    // the number of seconds.
    QVERIFY2(outcome.failure.contains(failure), qPrintable(outcome.failure));
    // Ending the transfer must also close its connection. The server notices this only later in
    // the event loop, hence the polling.
    QTRY_COMPARE_WITH_TIMEOUT(server_->EndlessBodiesOpen(), 0, kTimeoutMs);
  }

  // However fast a server sends, each turn of the event loop takes its share and leaves the rest
  // to the next: a zero timer fires between a few hundred KiB and a few thousand pieces, where one
  // socket event once took all the socket held (MiBs, 100,000s of pieces).
  void eachTurnTakesItsShare_data() {
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<bool>("tls");
    const QByteArray chunkedHead =
        "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Neither a length nor chunking is given, so the body runs until the connection closes and can
    // be handed over in pieces of any size.
    QTest::newRow("large pieces") << Endless("HTTP/1.1 200 OK\r\n\r\n", {}) << false;
    QTest::newRow("1-byte chunks") << Endless(chunkedHead, "1\r\nx\r\n") << false;
    // TLS keeps what it has decrypted ahead: curl reads on from there, whatever the socket says.
    QTest::newRow("1-byte chunks from a pinned https server")
        << Endless(chunkedHead, "1\r\nx\r\n") << true;
  }

  void eachTurnTakesItsShare() {
    QFETCH(TestHttpServer::Response, response);
    QFETCH(bool, tls);
    const QSslConfiguration configuration = SelfSignedServerConfiguration();
    // Takes the place of the plain server made by init, so it has to come before the route is set.
    if (tls) server_ = std::make_unique<TestHttpServer>(nullptr, 0, &configuration);
    server_->Route("/fast", response);
    qint64 bytes = 0, mostBytes = 0, received = 0;
    int pieces = 0, mostPieces = 0, turns = 0;
    QTimer turn;
    // Closes the account of one turn: the counters hold what arrived since the timer last fired,
    // are folded into the maxima and start again at zero.
    connect(&turn, &QTimer::timeout, [&] {
      ++turns;
      mostBytes = std::max(mostBytes, bytes);
      mostPieces = std::max(mostPieces, pieces);
      bytes = pieces = 0;
    });
    turn.start(0);
    Outcome outcome;
    transfer_ = std::make_unique<HttpTransfer>(
        NetworkPolicy{}, HttpTransfer::Handlers{[&](const char*, std::size_t size) {
                                                  // Repeated for every piece. Without it, the size cap
                                                  // could end the transfer before enough has been
                                                  // received.
                                                  transfer_->TakeAsStream();
                                                  bytes += qint64(size);
                                                  received += qint64(size);
                                                  ++pieces;
                                                },
                                                Recorder(outcome).onDone});
    transfer_->SetPins([](const std::string&, int) { return SelfSignedPin(); });
    transfer_->Start(server_->Url("/fast").toStdString());

    // Stopping on done as well lets an early failure show its text below instead of running into
    // the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done || received > 32 * 1024 * 1024, kTimeoutMs);
    QCOMPARE(outcome.failure, QString());
    // Without a single firing both maxima would still be 0 and the two checks below would pass
    // without having measured anything.
    QVERIFY(turns > 0);
    QVERIFY2(mostBytes <= 1024 * 1024, qPrintable(QString::number(mostBytes)));
    // The bound that matters for 1-byte chunks: 4096 of them are only 4 KiB, far below the byte
    // limit above.
    QVERIFY2(mostPieces <= 4096, qPrintable(QString::number(mostPieces)));
  }

  // A stream goes on past the size cap and the time limit once its reader takes it as one.
  void streamLiftsTheCapAndTheTimeLimit_data() {
    QTest::addColumn<TestHttpServer::Response>("response");
    TestHttpServer::Response endless = TestHttpServer::Content({}, "multipart/x-mixed-replace");
    endless.endlessBody = true;
    QTest::newRow("past the cap") << endless;
    // 30 bytes at one every 30 ms take about 900 ms, three times the time limit set by the test,
    // while staying far below its size cap.
    TestHttpServer::Response trickle = TestHttpServer::Content(QByteArray(30, 's'));
    trickle.trickleBytes = 1;
    trickle.trickleIntervalMs = 30;
    QTest::newRow("past the time limit") << trickle;
  }

  void streamLiftsTheCapAndTheTimeLimit() {
    QFETCH(TestHttpServer::Response, response);
    server_->Route("/stream", response);
    NetworkPolicy policy;
    policy.maxBodyBytes = 64 * 1024;
    policy.timeLimit = std::chrono::milliseconds(300);
    qint64 received = 0;
    Outcome outcome;
    transfer_ = std::make_unique<HttpTransfer>(
        policy, HttpTransfer::Handlers{[&](const char*, std::size_t size) {
                                         transfer_->TakeAsStream();
                                         received += static_cast<qint64>(size);
                                       },
                                       Recorder(outcome).onDone});
    transfer_->Start(server_->Url("/stream").toStdString());

    // The endless row is let go after 256 KiB, four times the cap; the trickling row runs to its
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done || received > 4 * policy.maxBodyBytes, kTimeoutMs);
    QCOMPARE(outcome.failure, QString());
    if (response.endlessBody) {
      QVERIFY(!outcome.done);
    } else {
      QCOMPARE(received, response.body.size());
    }
  }

  // The proxy named by the environment, upper-case names included, and its exemptions.
  void proxyFromTheEnvironment_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<bool>("proxied");
    QTest::newRow("http_proxy") << QByteArray("http_proxy") << QByteArray() << true;
    // curl itself reads http_proxy only in lower case, so this row depends on the transfer looking
    // up the upper-case name.
    QTest::newRow("HTTP_PROXY") << QByteArray("HTTP_PROXY") << QByteArray() << true;
    QTest::newRow("all_proxy") << QByteArray("all_proxy") << QByteArray() << true;
    QTest::newRow("exempt by NO_PROXY")
        << QByteArray("HTTP_PROXY") << QByteArray("camera.invalid") << false;
  }

  void proxyFromTheEnvironment() {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, proxied);
    const QByteArray savedNoProxy = qgetenv("no_proxy");
    // A value inherited from the environment could exempt the host by itself or compete with
    // NO_PROXY.
    qunsetenv("no_proxy");
    if (!noProxy.isEmpty()) qputenv("NO_PROXY", noProxy);
    qputenv(variable, server_->Url("").toUtf8());
    // A client asks a proxy for the full URL, so the route is keyed by that and not by a path.
    server_->Route("http://camera.invalid/cam.jpg", TestHttpServer::Content("via the proxy"));

    // Names under .invalid never resolve, so without the proxy this fetch can only fail.
    const Outcome outcome = Fetch("http://camera.invalid/cam.jpg");

    // The environment is put back before the checks, because a failing QCOMPARE returns at once
    // and would leave the variables set for later tests.
    qunsetenv(variable);
    qunsetenv("NO_PROXY");
    qputenv("no_proxy", savedNoProxy);
    QCOMPARE(outcome.body, proxied ? QByteArray("via the proxy") : QByteArray());
    QCOMPARE(server_->Requests("http://camera.invalid/cam.jpg"), proxied ? 1 : 0);
    if (!proxied) QVERIFY2(!outcome.failure.isEmpty(), qPrintable(outcome.failure));
  }

  // Only a certificate whose issuer the system does not know, on a server with no pin, names the
  // server as one the user might trust; no other failure does.
  void failuresInTheUsersWords_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("untrusted");
    QTest::newRow("refused") << "refused"
                             << "接続できません" << false;
    QTest::newRow("cut short") << "short"
                               << "接続が途中で切れました" << false;
    QTest::newRow("self-signed") << "self-signed"
                                 << "証明書が信頼できない" << true;
    QTest::newRow("pinned") << "pinned"
                            << "" << false;
    QTest::newRow("pinned, key changed") << "changed"
                                         << "証明書が変わりました" << false;
    QTest::newRow("a pin that is no pin") << "bad pin"
                                          << "証明書が信頼できない" << true;
  }

  void failuresInTheUsersWords() {
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    QFETCH(bool, untrusted);
    // The pins below are for the first key. For "changed" the server therefore presents a
    // certificate that does not match its pin.
    const QSslConfiguration tls = SelfSignedServerConfiguration(
        kind == "changed" ? SelfSignedKey::kOther : SelfSignedKey::kFirst);
    TestHttpServer secure(nullptr, 0, &tls);
    secure.Route("/cam.jpg", TestHttpServer::Content("secure picture"));
    TestHttpServer::Response shortBody;
    // Announces 100 bytes and sends 4 before the connection closes.
    shortBody.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123";
    shortBody.closeAfter = true;
    server_->Route("/short", shortBody);
    QString url = kind == "short" ? server_->Url("/short") : secure.Url("/cam.jpg");
    if (kind == "refused") {
      // The URL is taken while the server still listens, then its port is closed, so the
      // connection has nothing to reach.
      url = server_->Url("/cam.jpg");
      server_->Close();
    }
    UseTransfer({});
    if (kind == "pinned" || kind == "changed") {
      transfer_->SetPins([](const std::string&, int) { return SelfSignedPin(); });
    }
    // A lookup that gives anything but a pin leaves the server to the system's judgement.
    if (kind == "bad pin") {
      transfer_->SetPins([](const std::string&, int) { return SelfSignedPin() + " "; });
    }

    // The password is there only to be looked for in the failure text, where it must not appear.
    const Outcome outcome = Fetch(WithUser(url, "s3cret"));

    QVERIFY2(outcome.failure.contains(failure), qPrintable(outcome.failure));
    // Every string contains the empty one, so the check above would accept any failure in the
    // "pinned" row. This one demands that there is none.
    QCOMPARE(outcome.failure.isEmpty(), failure.isEmpty());
    QVERIFY(!outcome.failure.contains("s3cret"));
    if (failure.isEmpty()) QCOMPARE(outcome.body, QByteArray("secure picture"));
    // The host and port are expected only where the user could decide to trust the server; in the
    // other rows the transfer must name none. A changed key is among those, although its
    // certificate is just as unknown to the system.
    const TlsServer expected = untrusted ? TlsServer{"127.0.0.1", QUrl(url).port()} : TlsServer{};
    QCOMPARE(QString::fromStdString(transfer_->Untrusted().Text()),
             QString::fromStdString(expected.Text()));
  }

  // A stop while the name lookup hangs returns at once: were it to wait for the lookup, this
  // test would never end.
  void stopDuringADeadNameLookup() {
    UseTransfer({});
    const int before = DeadLookupsBegun();
    transfer_->Start("http://" + DeadHostName() + "/cam.jpg");
    // Waits until the lookup has really begun; stopping earlier would not test a hanging one.
    QTRY_VERIFY_WITH_TIMEOUT(DeadLookupsBegun() > before, kTimeoutMs);

    transfer_->Stop();
    QVERIFY(!transfer_->Active());
    // Destroying the transfer must not wait for the lookup either. It also makes Fetch build a new
    // one below.
    transfer_.reset();

    // The loop goes on: the next transfer completes.
    server_->Route("/after.jpg", TestHttpServer::Content("after"));
    QCOMPARE(Fetch(server_->Url("/after.jpg")).body, QByteArray("after"));
  }

  // A handler may stop its own transfer while curl is calling it, and start it again later.
  void handlerStopsItsOwnTransfer() {
    TestHttpServer::Response endless = TestHttpServer::Content({});
    endless.endlessBody = true;
    server_->Route("/endless", endless);
    int pieces = 0;
    bool done = false;
    transfer_ = std::make_unique<HttpTransfer>(
        NetworkPolicy{}, HttpTransfer::Handlers{[&](const char*, std::size_t) {
                                                  // Only the first piece stops the transfer. The count
                                                  // goes on in the second transfer, which is therefore
                                                  // left to finish.
                                                  if (++pieces == 1) transfer_->Stop();
                                                },
                                                [&](const std::string&) { done = true; }});
    transfer_->Start(server_->Url("/endless").toStdString());

    QTRY_VERIFY_WITH_TIMEOUT(pieces > 0, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(server_->EndlessBodiesOpen(), 0, kTimeoutMs);
    // No piece may be delivered after Stop, even if curl had more at hand.
    QCOMPARE(pieces, 1);
    // Stop ends a transfer silently: the completion handler is not called for it.
    QVERIFY(!done);
    // The same object starts again, on a new handle.
    server_->Route("/after.jpg", TestHttpServer::Content("after"));
    transfer_->Start(server_->Url("/after.jpg").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(done, kTimeoutMs);
  }

 private:
  // Makes handlers that add each piece to the body and store the final text. They hold a
  // reference, so the outcome must outlive the transfer that uses them. The failure is empty on
  // success.
  HttpTransfer::Handlers Recorder(Outcome& outcome) {
    return {[this, &outcome](const char* bytes, std::size_t size) {
              outcome.body.append(bytes, static_cast<qsizetype>(size));
            },
            [this, &outcome](const std::string& failure) {
              outcome.failure = QString::fromStdString(failure);
              outcome.done = true;
            }};
  }

  // An answer starting with head and going on with piece for ever.
  static TestHttpServer::Response Endless(const QByteArray& head, const QByteArray& piece) {
    TestHttpServer::Response response;
    // With no head the answer starts directly with the repeated piece, as the endless 1xx answers
    // need.
    response.raw = head.isEmpty() ? piece : head;
    response.endlessBody = true;
    response.filler = piece;
    return response;
  }

  // Replaces any earlier transfer, along with its pins, so SetPins has to come after this call.
  void UseTransfer(const NetworkPolicy& policy) {
    transfer_ = std::make_unique<HttpTransfer>(policy, Recorder(outcome_));
  }

  // Runs one transfer of url to its end on this test's transfer, made under policy if
  // there is none yet.
  Outcome Fetch(const QString& url, const NetworkPolicy& policy = {},
                const std::vector<std::string>& headers = {}) {
    // The policy counts only when the transfer is made here; with an existing one it is ignored.
    if (!transfer_) UseTransfer(policy);
    // A done flag left from the previous fetch would end the wait below at once.
    outcome_ = {};
    transfer_->Start(url.toStdString(), headers);
    // A timeout gives an empty outcome, whose failure text is empty as on success. Callers that
    // expect success therefore also have to check the status or the body.
    if (!QTest::qWaitFor([&] { return outcome_.done; }, kTimeoutMs)) return {};
    outcome_.head = transfer_->Head();
    return outcome_;
  }

  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<HttpTransfer> transfer_;
  // Written by the handlers of the shared transfer and cleared by each Fetch. Fetch returns a
  // copy, so results of earlier fetches stay as they were.
  Outcome outcome_;
};

// Provides an application object with an event loop but no GUI, so the tests run without a
// display.
QTEST_GUILESS_MAIN(HttpTransferTest)
#include "test_http_transfer.moc"
