#include <malloc.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "platform/Error.h"
#include "platform/net/NetworkPolicy.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/UrlCache.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LocalEntries.h"
#include "tests/support/Patience.h"
#include "tools/loopback/TestHttpServer.h"

Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

const int kTimeoutMs = PatienceMs(10000);

TestHttpServer::Response Picture(const QByteArray& bytes,
                                 const TestHttpServer::Headers& extra = {}) {
  TestHttpServer::Response response = TestHttpServer::Content(bytes);
  response.headers += extra;
  return response;
}

QByteArray ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class FetchTest : public QObject {
  Q_OBJECT

  // What the browser said with one completion.
  struct Completion {
    QString failure;
    bool changed;
    QByteArray body;  // what the download stored, handed over in memory
    std::uint64_t fetch;
    std::string url;
    std::string cacheFile;
    QString cacheFailure;
  };

 private slots:
  void initTestCase() {
    QVERIFY(cacheHome_.isValid());
    qputenv("XDG_CACHE_HOME", cacheHome_.path().toUtf8());
  }

  void init() {
    server_ = std::make_unique<TestHttpServer>();
    UseBrowser(NetworkPolicy());
  }

  void cleanup() {
    browser_.reset();
    server_.reset();
  }

  void navigateStoresTheServedBytes() {
    server_->Route("/cam/now.jpg", Picture("first picture"));
    const std::string url = server_->Url("/cam/now.jpg").toStdString();

    browser_->Navigate(url);
    QCOMPARE(completions_.size(), 0u);
    WaitForCompletions(1);

    QCOMPARE(completions_[0].failure, QString());
    QVERIFY(completions_[0].changed);
    const std::string file = LookupCacheFile(url);
    QVERIFY(QString::fromStdString(file).endsWith("-now.jpg"));
    QCOMPARE(ReadAll(file), QByteArray("first picture"));
    QCOMPARE(completions_[0].body, QByteArray("first picture"));
    QCOMPARE(completions_[0].cacheFile, file);
  }

  void refresh_data() {
    QTest::addColumn<QByteArray>("validator");    // header the first answer carries, if any
    QTest::addColumn<QByteArray>("conditional");  // header a refresh must then send
    QTest::addColumn<bool>("notModified");        // the server answers 304 to a match
    QTest::addColumn<QByteArray>("secondBody");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<bool>("expectedChanged");

    QTest::newRow("changed picture") << QByteArray() << QByteArray() << false
                                     << QByteArray("picture B") << QByteArray("picture B") << true;
    QTest::newRow("identical bytes") << QByteArray() << QByteArray() << false
                                     << QByteArray("picture A") << QByteArray("picture A") << false;
    QTest::newRow("not modified, ETag") << QByteArray("ETag") << QByteArray("If-None-Match") << true
                                        << QByteArray() << QByteArray("picture A") << false;
    QTest::newRow("not modified, date")
        << QByteArray("Last-Modified") << QByteArray("If-Modified-Since") << true << QByteArray()
        << QByteArray("picture A") << false;
    QTest::newRow("new picture despite ETag")
        << QByteArray("ETag") << QByteArray("If-None-Match") << false << QByteArray("picture B")
        << QByteArray("picture B") << true;
  }

  void refresh() {
    QFETCH(QByteArray, validator);
    QFETCH(QByteArray, conditional);
    QFETCH(bool, notModified);
    QFETCH(QByteArray, secondBody);
    QFETCH(QByteArray, expectedBody);
    QFETCH(bool, expectedChanged);
    const QByteArray validatorValue =
        validator == "ETag" ? "\"v1\"" : "Wed, 21 Oct 2015 07:28:00 GMT";
    auto served = std::make_shared<int>(0);
    server_->Route("/refresh.jpg", [=](const TestHttpServer::Request& request) {
      if (++*served == 1) {
        TestHttpServer::Headers headers;
        if (!validator.isEmpty()) headers.emplace_back(validator, validatorValue);
        return Picture("picture A", headers);
      }
      if (notModified && request.Header(conditional) == validatorValue) {
        TestHttpServer::Response response;
        response.status = 304;
        return response;
      }
      return Picture(secondBody, {{"ETag", "\"v2\""}});
    });
    const std::string url = server_->Url("/refresh.jpg").toStdString();
    browser_->Navigate(url);
    WaitForCompletions(1);
    const std::string firstFile = LookupCacheFile(url);

    browser_->Refresh();
    QCOMPARE(completions_.size(), 1u);
    WaitForCompletions(2);

    QCOMPARE(completions_[1].failure, QString());
    QCOMPARE(completions_[1].changed, expectedChanged);
    // Only new bytes are handed over; the same picture again is not decoded again.
    QCOMPARE(completions_[1].body, expectedChanged ? expectedBody : QByteArray());
    QCOMPARE(LookupCacheFile(url), firstFile);
    QCOMPARE(ReadAll(firstFile), expectedBody);
    const TestHttpServer::Request second = server_->LastRequest("/refresh.jpg");
    if (!conditional.isEmpty()) QCOMPARE(second.Header(conditional), validatorValue);
    QCOMPARE(second.Header("If-None-Match").isEmpty(), validator != "ETag");
  }

  void failureForgetsThePicture_data() {
    QTest::addColumn<TestHttpServer::Response>("failing");
    QTest::addColumn<QString>("reason");

    TestHttpServer::Response notFound;
    notFound.status = 404;
    notFound.headers = {{"Content-Type", "text/html"}};
    notFound.body = "<html>not here</html>";
    QTest::newRow("404 page") << notFound << "HTTP 404";

    TestHttpServer::Response serverError = notFound;
    serverError.status = 500;
    QTest::newRow("server error") << serverError << "HTTP 500";

    TestHttpServer::Response noContent;
    noContent.status = 204;
    QTest::newRow("no content") << noContent << "HTTP 204";

    TestHttpServer::Response shortBody;
    shortBody.raw =
        "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 100\r\n\r\n0123";
    shortBody.closeAfter = true;
    QTest::newRow("body shorter than announced") << shortBody << "接続が途中で切れました";

    TestHttpServer::Response huge = Picture("x", {{"Content-Length", "70000000"}});
    huge.stallAfterHeaders = true;
    QTest::newRow("announced body over 64 MiB") << huge << "64 MiB";

    TestHttpServer::Response endless;
    endless.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n" +
                  QByteArray(65 * 1024 * 1024, 'x');
    endless.closeAfter = true;
    QTest::newRow("unannounced body over 64 MiB") << endless << "64 MiB";

    TestHttpServer::Response loop;
    loop.status = 302;
    loop.headers = {{"Location", "/fail.jpg"}};
    QTest::newRow("redirect loop") << loop << "リダイレクト";
  }

  void failureForgetsThePicture() {
    QFETCH(TestHttpServer::Response, failing);
    QFETCH(QString, reason);
    auto served = std::make_shared<int>(0);
    server_->Route("/fail.jpg", [=](const TestHttpServer::Request&) {
      return ++*served == 1 ? Picture("good picture") : failing;
    });
    // The password must stay out of every message.
    QString url = server_->Url("/fail.jpg");
    url.replace("http://", "http://viewer:s3cret@");
    browser_->Navigate(url.toStdString());
    WaitForCompletions(1);
    const std::string oldFile = LookupCacheFile(url.toStdString());
    QVERIFY(QFile::exists(QString::fromStdString(oldFile)));

    browser_->Refresh();
    WaitForCompletions(2);

    QVERIFY2(completions_[1].failure.contains(reason), qPrintable(completions_[1].failure));
    QVERIFY(!completions_[1].failure.contains("s3cret"));
    QVERIFY(!completions_[1].changed);
    QCOMPARE(LookupCacheFile(url.toStdString()), std::string());
    QVERIFY(!QFile::exists(QString::fromStdString(oldFile)));
  }

  // A picture the cache cannot take (a full disk) still comes whole with a good completion, the
  // cache's failure beside it; no entry is left to pass for it later.
  void fullDiskStillDeliversThePicture() {
    const QByteArray picture(8000, 'p');
    server_->Route("/full.jpg", Picture(picture));
    const std::string url = server_->Url("/full.jpg").toStdString();
    {
      FileSizeLimit limit(1024);
      browser_->Navigate(url);
      WaitForCompletions(1);
    }
    QCOMPARE(completions_[0].failure, QString());
    QVERIFY(completions_[0].changed);
    QCOMPARE(completions_[0].body, picture);
    QVERIFY(!completions_[0].cacheFailure.isEmpty());
    QCOMPARE(completions_[0].cacheFile, std::string());
    QCOMPARE(LookupCacheFile(url), std::string());

    browser_->Refresh();
    WaitForCompletions(2);
    QCOMPARE(completions_[1].failure, QString());
    QCOMPARE(completions_[1].cacheFailure, QString());
    QCOMPARE(ReadAll(LookupCacheFile(url)), picture);
  }

  void refusedConnectionForgetsThePicture() {
    TestHttpServer other;
    other.Route("/gone.jpg", Picture("picture"));
    const std::string url = other.Url("/gone.jpg").toStdString();
    browser_->Navigate(url);
    WaitForCompletions(1);
    QVERIFY(!LookupCacheFile(url).empty());

    other.Close();
    browser_->Refresh();
    WaitForCompletions(2);

    QVERIFY2(completions_[1].failure.startsWith("接続できません"),
             qPrintable(completions_[1].failure));
    QCOMPARE(LookupCacheFile(url), std::string());
  }

  // The user's stop only calls the fetch off: the last good picture stays and nothing failed.
  // The watchdog's stop is a failure: a stalled camera's old picture must not pass for new.
  void stopDuringASlowResponse_data() {
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("pictureKept");
    QTest::newRow("the user's stop") << false << QString() << true;
    QTest::newRow("the watchdog's stop") << true << QString("時間切れ") << false;
  }

  void stopDuringASlowResponse() {
    QFETCH(bool, overdue);
    QFETCH(QString, failure);
    QFETCH(bool, pictureKept);
    auto served = std::make_shared<int>(0);
    server_->Route("/slow.jpg", [=](const TestHttpServer::Request&) {
      TestHttpServer::Response response = Picture(QByteArray(4000, 'x'));
      if (++*served > 1) {
        response.body = QByteArray(4000, 'y');
        response.trickleBytes = 1;
        response.trickleIntervalMs = 100;
      }
      return response;
    });
    const std::string url = server_->Url("/slow.jpg").toStdString();
    browser_->Navigate(url);
    WaitForCompletions(1);
    const std::string file = LookupCacheFile(url);
    browser_->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/slow.jpg"), 2, kTimeoutMs);

    if (overdue) {
      browser_->StopOverdue();
    } else {
      browser_->Stop();
    }
    QCOMPARE(completions_.size(), 1u);
    WaitForCompletions(2);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(completions_[1].failure.startsWith(failure), qPrintable(completions_[1].failure));
    QCOMPARE(failure.isEmpty(), completions_[1].failure.isEmpty());
    QVERIFY(!completions_[1].changed);
    QCOMPARE(LookupCacheFile(url), pictureKept ? file : std::string());
    QCOMPARE(QFile::exists(QString::fromStdString(file)), pictureKept);
    if (pictureKept) QCOMPARE(ReadAll(file), QByteArray(4000, 'x'));

    // Stopping with nothing in flight completes nothing: the next completion is the next fetch's.
    browser_->Stop();
    browser_->StopOverdue();
    server_->Route("/after.jpg", Picture("after"));
    browser_->Navigate(server_->Url("/after.jpg").toStdString());
    WaitForCompletions(3);
    QCOMPARE(completions_[2].failure, QString());
    QCOMPARE(completions_.size(), 3u);
  }

  // A download that breaks a limit ends with its reason and leaves no picture behind. The
  // limits are lowered here so that the tests need not wait minutes.
  void limitsEndTheFetch_data() {
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("reason");

    TestHttpServer::Response trickle = Picture(QByteArray(100'000, 'x'));
    trickle.trickleBytes = 1;
    trickle.trickleIntervalMs = 50;
    QTest::newRow("trickles past the time limit")
        << trickle << 60'000 << 1'000 << 64 * 1024 * 1024 << "秒のうちに終わりません";
    TestHttpServer::Response stall = Picture(QByteArray(100'000, 'x'));
    stall.stallAfterHeaders = true;
    QTest::newRow("stalls") << stall << 500 << 300'000 << 64 * 1024 * 1024
                            << "秒間なにも届きません";
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    QTest::newRow("never answers")
        << silent << 500 << 300'000 << 64 * 1024 * 1024 << "秒間なにも届きません";
    QTest::newRow("over a lowered size limit")
        << Picture(QByteArray(3 * 1024 * 1024, 'x')) << 60'000 << 300'000 << 1024 * 1024
        << "大きすぎます (1 MiB 超)";
    TestHttpServer::Response endless = Picture({});
    endless.endlessBody = true;
    QTest::newRow("endless body, lowered size limit")
        << endless << 60'000 << 300'000 << 1024 * 1024 << "大きすぎます (1 MiB 超)";
    // A live stream may go on for ever, but each of its parts is held to the same limit.
    const QByteArray large(3 * 1024 * 1024, 'x');
    const QByteArray streamHead =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
    TestHttpServer::Response sized;
    sized.raw = streamHead + "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                QByteArray::number(large.size()) + "\r\n\r\n" + large + "\r\n";
    QTest::newRow("stream part over a lowered size limit")
        << sized << 60'000 << 300'000 << 1024 * 1024 << "大きすぎます (1 MiB 超)";
    TestHttpServer::Response unsized;
    unsized.raw =
        streamHead + "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + large + "\r\n--frame\r\n";
    QTest::newRow("stream part without length over a lowered size limit")
        << unsized << 60'000 << 300'000 << 1024 * 1024 << "大きすぎます (1 MiB 超)";
  }

  void limitsEndTheFetch() {
    QFETCH(TestHttpServer::Response, response);
    QFETCH(int, stallMs);
    QFETCH(int, timeLimitMs);
    QFETCH(int, maxBytes);
    QFETCH(QString, reason);
    NetworkPolicy policy;
    policy.stallLimit = std::chrono::milliseconds(stallMs);
    policy.timeLimit = std::chrono::milliseconds(timeLimitMs);
    policy.maxBodyBytes = maxBytes;
    UseBrowser(policy);
    auto served = std::make_shared<int>(0);
    server_->Route("/limited.jpg", [=](const TestHttpServer::Request&) {
      return ++*served == 1 ? Picture("good picture") : response;
    });
    const std::string url = server_->Url("/limited.jpg").toStdString();
    browser_->Navigate(url);
    WaitForCompletions(1);
    browser_->Refresh();
    WaitForCompletions(2);
    if (QTest::currentTestFailed()) return;

    QVERIFY2(completions_[1].failure.contains(reason), qPrintable(completions_[1].failure));
    QCOMPARE(LookupCacheFile(url), std::string());
    // The server sees the fetch hang up.
    QTRY_COMPARE_WITH_TIMEOUT(server_->EndlessBodiesOpen(), 0, kTimeoutMs);
  }

  // A Content-Length is a claim: the body takes memory as its bytes arrive, not as much as it
  // claims before any of them has come; a URL's last body vouches for no more than twice its
  // size.
  void claimedLengthTakesNoMemoryAhead_data() {
    QTest::addColumn<int>("previousBytes");  // the body the URL sent before the claim; 0: none
    QTest::newRow("first fetch") << 0;
    QTest::newRow("after a 3 MB picture") << 3 * 1024 * 1024;
  }
  void claimedLengthTakesNoMemoryAhead() {
    QFETCH(int, previousBytes);
    if (qEnvironmentVariableIsSet("NANOMIRU_SANITIZED")) QSKIP("the sanitizer's allocator");
    NetworkPolicy policy;
    policy.stallLimit = std::chrono::milliseconds(1000);
    UseBrowser(policy);
    const std::string url = server_->Url("/claims.jpg").toStdString();
    if (previousBytes > 0) {
      server_->Route("/claims.jpg", Picture(QByteArray(previousBytes, 'p')));
      browser_->Navigate(url);
      QTRY_COMPARE_WITH_TIMEOUT(completions_.size(), 1u, kTimeoutMs);
      QCOMPARE(completions_[0].failure, QString());
      completions_.clear();
    }
    TestHttpServer::Response claim;
    claim.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 60000000\r\n\r\n" +
                QByteArray(1000, 'x');
    server_->Route("/claims.jpg", claim);
    const std::size_t before = mallinfo2().hblkhd;
    std::size_t most = before;

    browser_->Navigate(url);
    // Sampled between events until the stall ends the fetch: the bytes have arrived by then.
    QDeadlineTimer deadline(kTimeoutMs);
    while (completions_.empty() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
      most = std::max(most, mallinfo2().hblkhd);
    }

    QCOMPARE(completions_.size(), 1u);
    QVERIFY2(completions_[0].failure.contains("秒間なにも届きません"),
             qPrintable(completions_[0].failure));
    QVERIFY2(most - before < 8 * 1024 * 1024, qPrintable(QString::number(most - before)));
  }

  // Credentials in the URL are for its own server: a redirect to another port does not take
  // them along, while one on the same server keeps them.
  void credentialsStayWithTheirServer_data() {
    QTest::addColumn<bool>("elsewhere");       // the redirect leads to another server
    QTest::addColumn<bool>("targetAsks");      // the target demands the credentials
    QTest::addColumn<bool>("authBeforeMove");  // the first server demands them before moving
    QTest::addColumn<bool>("shown");
    QTest::newRow("to another port that asks") << true << true << true << false;
    QTest::newRow("to another port that asks, moved at once") << true << true << false << false;
    QTest::newRow("to another port, open") << true << false << true << true;
    QTest::newRow("on the same server") << false << true << true << true;
  }

  void credentialsStayWithTheirServer() {
    QFETCH(bool, elsewhere);
    QFETCH(bool, targetAsks);
    QFETCH(bool, authBeforeMove);
    QFETCH(bool, shown);
    TestHttpServer other;
    TestHttpServer& target = elsewhere ? other : *server_;
    const TestHttpServer::Response picture = Picture("the picture");
    target.Route("/target.jpg",
                 targetAsks ? TestHttpServer::RequireBasic("viewer", "s3cret", picture)
                            : TestHttpServer::Handler([=](const auto&) { return picture; }));
    TestHttpServer::Response moved;
    moved.status = 302;
    moved.headers = {{"Location", target.Url("/target.jpg").toUtf8()}};
    server_->Route("/start.jpg", authBeforeMove
                                     ? TestHttpServer::RequireBasic("viewer", "s3cret", moved)
                                     : TestHttpServer::Handler([=](const auto&) { return moved; }));
    QString url = server_->Url("/start.jpg");
    url.replace("http://", "http://viewer:s3cret@");

    browser_->Navigate(url.toStdString());
    WaitForCompletions(1);
    if (QTest::currentTestFailed()) return;

    QVERIFY(target.Requests("/target.jpg") > 0);
    QCOMPARE(completions_[0].failure.isEmpty(), shown);
    QVERIFY(!completions_[0].failure.contains("s3cret"));
    const QByteArray given = target.LastRequest("/target.jpg").Header("Authorization");
    if (elsewhere) QCOMPARE(given, QByteArray());
    if (shown) QCOMPARE(ReadAll(LookupCacheFile(url.toStdString())), QByteArray("the picture"));
  }

  void redirectIsFollowed() {
    TestHttpServer::Response moved;
    moved.status = 302;
    moved.headers = {{"Location", server_->Url("/img/0001.jpg").toUtf8()}};
    server_->Route("/latest", moved);
    server_->Route("/img/0001.jpg", Picture("the latest picture"));
    const std::string url = server_->Url("/latest").toStdString();

    browser_->Navigate(url);
    WaitForCompletions(1);

    QCOMPARE(completions_[0].failure, QString());
    const std::string file = LookupCacheFile(url);
    QVERIFY(QString::fromStdString(file).endsWith("-latest.jpg"));
    QCOMPARE(ReadAll(file), QByteArray("the latest picture"));
  }

  void supersededFetchCompletesWithoutTouchingItsPicture() {
    auto served = std::make_shared<int>(0);
    server_->Route("/a.jpg", [=](const TestHttpServer::Request&) {
      TestHttpServer::Response response = Picture("picture A");
      response.neverAnswer = ++*served > 1;
      return response;
    });
    server_->Route("/b.jpg", Picture("picture B"));
    const std::string first = server_->Url("/a.jpg").toStdString();
    const std::string second = server_->Url("/b.jpg").toStdString();
    browser_->Navigate(first);
    WaitForCompletions(1);
    browser_->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/a.jpg"), 2, kTimeoutMs);

    browser_->Navigate(second);
    QCOMPARE(completions_.size(), 1u);
    WaitForCompletions(3);

    QCOMPARE(completions_[1].failure, QString("中止されました"));
    QCOMPARE(completions_[2].failure, QString());
    QCOMPARE(ReadAll(LookupCacheFile(first)), QByteArray("picture A"));
    QCOMPARE(ReadAll(LookupCacheFile(second)), QByteArray("picture B"));
    // Each completion names the fetch it ends, so the superseded one is told from the current.
    QCOMPARE(browser_->CurrentFetch(), completions_[2].fetch);
    QCOMPARE(completions_[1].fetch + 1, completions_[2].fetch);
    QCOMPARE(completions_[0].fetch + 1, completions_[1].fetch);
    QCOMPARE(completions_[1].url, first);
    QCOMPARE(completions_[1].cacheFile, LookupCacheFile(first));
    QCOMPARE(completions_[2].url, second);
    QCOMPARE(completions_[2].cacheFile, LookupCacheFile(second));
  }

  void unfetchableUrlThrows_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("other scheme") << "ftp://x";
    QTest::newRow("other scheme with password") << "ftp://u:s3cret@x/a.jpg";
    QTest::newRow("password and a bad port") << "http://u:s3cret@x:99999/a.jpg";
    QTest::newRow("/ after the password") << "http://u:s3cret/x@host/a.jpg";
    QTest::newRow("# after the password") << "http://u:s3cret#x@host/a.jpg";
    QTest::newRow("? after the password") << "https://u:s3cret?x@host/a.jpg";
    QTest::newRow("no host, password") << "http://u:s3cret@";
    QTest::newRow("not a URL") << "not a url";
    QTest::newRow("empty") << "";
    QTest::newRow("relative path") << "/cam/now.jpg";
    QTest::newRow("no host") << "http://";
  }

  // The refused URL is held all the same: its fetch and each refresh fail, in the same words.
  void unfetchableUrlThrows() {
    QFETCH(QString, url);
    QString message;
    try {
      browser_->Navigate(url.toStdString());
      QFAIL("Navigate accepted the URL");
    } catch (const Error& error) {
      message = QString::fromUtf8(error.what());
    }
    QVERIFY(!message.isEmpty());
    QVERIFY(!message.contains("s3cret"));
    WaitForCompletions(1);
    QCOMPARE(completions_[0].fetch, browser_->CurrentFetch());
    QCOMPARE(completions_[0].failure, message);
    browser_->Refresh();
    WaitForCompletions(2);
    QCOMPARE(completions_[1].fetch, browser_->CurrentFetch());
    QCOMPARE(completions_[1].failure, message);

    server_->Route("/fine.jpg", Picture("fine"));
    browser_->Navigate(server_->Url("/fine.jpg").toStdString());
    WaitForCompletions(3);
    QCOMPARE(completions_[2].failure, QString());
  }

  void refreshBeforeAnyNavigationThrows() { QVERIFY_THROWS_EXCEPTION(Error, browser_->Refresh()); }

  // The path in a file URL is taken as written: a "%" is just a character of the name.
  void fileUrlIsReadInPlace_data() {
    QTest::addColumn<QString>("onDisk");  // the file made in a temporary folder
    QTest::addColumn<QString>("inUrl");   // the name the URL gives after that folder
    QTest::addColumn<bool>("found");
    QTest::newRow("space") << "cam now.jpg"
                           << "cam now.jpg" << true;
    QTest::newRow("percent sign") << "cam%41.jpg"
                                  << "cam%41.jpg" << true;
    QTest::newRow("not decoded") << "camA.jpg"
                                 << "cam%41.jpg" << false;
    QTest::newRow("encoded space not decoded") << "cam now.jpg"
                                               << "cam%20now.jpg" << false;
  }
  void fileUrlIsReadInPlace() {
    QFETCH(QString, onDisk);
    QFETCH(QString, inUrl);
    QFETCH(bool, found);
    QTemporaryDir folder;
    QFile file(folder.filePath(onDisk));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("local picture");
    file.close();
    const std::string url = "file://" + folder.filePath(inUrl).toStdString();

    browser_->Navigate(url);
    QCOMPARE(completions_.size(), 0u);
    WaitForCompletions(1);
    QCOMPARE(completions_[0].failure.isEmpty(), found);
    QCOMPARE(QString::fromStdString(LookupCacheFile(url)), folder.filePath(inUrl));
  }

  // Anything but a regular file of sane size fails the fetch at once, without reading it.
  void fileUrlToNoPictureFails_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("sparse 1.5 GB") << "sparse 1.5 GB jpeg";
    QTest::newRow("folder") << "folder";
  }
  void fileUrlToNoPictureFails() {
    QFETCH(QString, kind);
    QTemporaryDir folder;
    const QString path =
        kind.isEmpty() ? folder.filePath("missing.jpg") : MakeLocalEntry(folder.path(), kind, "x");
    QVERIFY(!path.isEmpty());
    browser_->Navigate("file://" + path.toStdString());
    WaitForCompletions(1);
    QVERIFY(!completions_[0].failure.isEmpty());
  }

  // A stream is known by its Content-Type, or by a body whose first line is a delimiter
  // followed by part headers; either way each part is shown as it comes. A picture stays one.
  void streamIsKnownByItsTypeOrItsBody_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("delimiter");  // as the body's lines give it
    QTest::addColumn<bool>("stream");
    QTest::newRow("stream type") << QByteArray("multipart/x-mixed-replace; boundary=frame")
                                 << QByteArray("--frame") << true;
    QTest::newRow("quoted boundary with its dashes")
        << QByteArray("multipart/x-mixed-replace; boundary=\"--frame\"") << QByteArray("--frame")
        << true;
    QTest::newRow("octet stream") << QByteArray("application/octet-stream")
                                  << QByteArray("--ffmpeg") << true;
    QTest::newRow("picture typed as an octet stream")
        << QByteArray("application/octet-stream") << QByteArray() << false;
  }

  void streamIsKnownByItsTypeOrItsBody() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, delimiter);
    QFETCH(bool, stream);
    const QList<QByteArray> pictures = {"\xFF\xD8 one \xFF\xD9", "\xFF\xD8 two \xFF\xD9",
                                        "\xFF\xD8 three \xFF\xD9"};
    QByteArray body;
    for (const QByteArray& picture : pictures) {
      body += stream ? delimiter + "\r\nContent-type: image/jpeg\r\nContent-length: " +
                           QByteArray::number(picture.size()) + "\r\n\r\n" + picture + "\r\n"
                     : picture;
    }
    TestHttpServer::Response response = TestHttpServer::Content(body, contentType);
    // One part at a time, as a camera sends them.
    response.trickleBytes = static_cast<int>(body.size() / pictures.size());
    response.trickleIntervalMs = 100;
    server_->Route("/stream", response);
    QList<QByteArray> parts;
    connect(browser_.get(), &TUIWebBrowser::OnDownloadComplete, this,
            [&](const DownloadOutcome& outcome) {
              if (!outcome.part.isEmpty()) parts.append(outcome.part);
            });

    browser_->Navigate(server_->Url("/stream").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!completions_.empty() && (!stream || parts.size() >= 3 ||
                                                       !completions_.back().failure.isEmpty()),
                             kTimeoutMs);

    QCOMPARE(completions_.back().failure, QString());
    if (stream) {
      QCOMPARE(parts.mid(0, 3), pictures);
    } else {
      QCOMPARE(parts, QList<QByteArray>());
      QCOMPARE(completions_[0].body, body);
    }
  }

  void missingFileOnAHostHidesThePassword() {
    browser_->Navigate("file://u:s3cret@host/x.jpg");
    WaitForCompletions(1);
    QVERIFY(!completions_[0].failure.isEmpty());
    QVERIFY2(!completions_[0].failure.contains("s3cret"), qPrintable(completions_[0].failure));
  }

 private:
  // A new browser downloading under policy, its completions recorded from now on.
  void UseBrowser(const NetworkPolicy& policy) {
    browser_ = std::make_unique<TUIWebBrowser>(nullptr, policy);
    completions_.clear();
    connect(browser_.get(), &TUIWebBrowser::OnDownloadComplete, this,
            [this](const DownloadOutcome& outcome) {
              completions_.push_back({QString::fromStdString(outcome.failure), outcome.changed,
                                      outcome.body, outcome.fetch, outcome.url, outcome.cacheFile,
                                      QString::fromStdString(outcome.cacheFailure)});
            });
  }

  void WaitForCompletions(std::size_t count) {
    QTRY_COMPARE_WITH_TIMEOUT(completions_.size(), count, kTimeoutMs);
  }

  QTemporaryDir cacheHome_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<TUIWebBrowser> browser_;
  std::vector<Completion> completions_;
};

QTEST_GUILESS_MAIN(FetchTest)
#include "test_fetch.moc"
