/*
 * Tests the demo camera program's HTTP behaviour: validators, conditional requests, refusals,
 * dropped clients and unknown paths. One camera process is started before the first test, and the
 * port read from its first output line is what the later requests connect to. Ask builds a
 * well-formed request and hands it to Exchange, which opens a new connection, reads until it
 * closes and splits the bytes into a Reply for the tests to compare. Malformed requests go
 * straight to Exchange.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include "platform/picture/JpegImage.h"
#include "tests/support/Patience.h"

namespace {

// Limit in milliseconds for a single wait. Exchange applies it anew to each chunk, so a whole
// reply may take longer.
const int kWaitMs = PatienceMs(20'000);

// A parsed answer. Status stays 0 when the connection failed or no complete head arrived, so a
// test expecting a real code fails on it.
struct Reply {
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  // The first header of that name wins, whatever its case. A missing header gives an empty value,
  // the same as one sent empty, and reads as 0 through toLongLong.
  QByteArray Header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
};

}  // namespace

// Runs the built demo camera and talks HTTP to it over a plain socket, to see the exact reply.
class DemoCamTest : public QObject {
  Q_OBJECT

 private:
  // Sends one request and reads the reply up to the server's close.
  Reply Ask(const QByteArray& method, const QByteArray& path, const QByteArray& extraHeaders = {}) {
    // Each header in extraHeaders must bring its own CRLF, because the blank line that ends the
    // head follows directly.
    return Exchange(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                    "\r\n");
  }

  // Sends request as it is and reads the reply up to the server's close.
  Reply Exchange(const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
    if (!socket.waitForConnected(kWaitMs)) return {};
    socket.write(request);
    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs)) {
      received += socket.readAll();
    }
    // Picks up bytes that arrived together with the close, after which the loop no longer runs.
    received += socket.readAll();

    Reply reply;
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) return reply;
    const QList<QByteArray> lines = received.left(end).split('\n');
    // "HTTP/1.1 404 Not Found" splits at spaces, and item 1 gives 404. A line without a second
    // word gives 0.
    reply.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      // Cutting at the first colon keeps the colons of a time such as 00:00:00 in the value.
      // Trimming also removes the CR left by splitting at LF.
      reply.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    reply.body = received.mid(end + 4);
    return reply;
  }

  QProcess camera_;
  quint16 port_ = 0;
  const QByteArray picturePath_ = "/live/moka-Cam.jpg";

 private slots:
  void initTestCase() {
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/nanomiru-democam");
    camera_.setProgram(program);
    // Port 0 lets the system pick a free port, so the real one has to be read from the URL the
    // camera prints.
    camera_.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    camera_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    camera_.start();
    QVERIFY2(camera_.waitForStarted(kWaitMs), qPrintable(program));
    QTRY_VERIFY_WITH_TIMEOUT(camera_.canReadLine(), kWaitMs);
    const QUrl url(QString::fromUtf8(camera_.readLine().trimmed()));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(url.path(), QString::fromLatin1(picturePath_));
    // QUrl gives -1 when the URL names no port.
    QVERIFY(url.port() > 0);
    port_ = static_cast<quint16>(url.port());
  }

  void cleanupTestCase() {
    camera_.kill();
    // Waits for the killed process to end, so camera_ is not destroyed while it still runs.
    camera_.waitForFinished(kWaitMs);
  }

  void pictureIsAJpegWithValidators() {
    const Reply reply = Ask("GET", picturePath_);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.Header("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(reply.Header("Content-Length").toLongLong(), reply.body.size());
    QCOMPARE(reply.Header("Cache-Control"), QByteArray("no-cache"));
    const QByteArray etag = reply.Header("ETag");
    // More than two characters means there is something between the quotes.
    QVERIFY(etag.size() > 2 && etag.startsWith('"') && etag.endsWith('"'));
    const QDateTime lastModified = QLocale::c().toDateTime(
        QString::fromLatin1(reply.Header("Last-Modified")), "ddd, dd MMM yyyy hh:mm:ss 'GMT'");
    QVERIFY(lastModified.isValid());

    TJPEGImage jpeg;
    jpeg.LoadFromBytes(reply.body);
    QCOMPARE(jpeg.Width(), 320);
    QCOMPARE(jpeg.Height(), 240);
    QCOMPARE(jpeg.Decode().size(), QSize(320, 240));
  }

  void headAnswersLikeGetWithoutBody() {
    const Reply reply = Ask("HEAD", picturePath_);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.Header("Content-Type"), QByteArray("image/jpeg"));
    // The length must still be announced, although no body follows it.
    QVERIFY(reply.Header("Content-Length").toLongLong() > 0);
    QVERIFY(!reply.Header("ETag").isEmpty());
    QVERIFY(reply.body.isEmpty());
  }

  void matchingEtagGivesNotModifiedUntilThePictureChanges() {
    QByteArray etag = Ask("GET", picturePath_).Header("ETag");
    QVERIFY(!etag.isEmpty());
    // Within a second the same picture is "not modified"; the next second brings a new one.
    bool sawNotModified = false;
    bool sawNewPicture = false;
    // Problems are gathered here and compared after the loop, because QCOMPARE leaves its function
    // with a plain return, which a lambda returning bool cannot do.
    QList<QByteArray> faults;
    // The macro calls the lambda again and again until both answers have been seen. The tag and
    // flags live outside it, so progress carries over between calls.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const Reply reply = Ask("GET", picturePath_, "If-None-Match: " + etag + "\r\n");
          if (reply.status == 304) {
            sawNotModified = true;
            if (!reply.body.isEmpty() || reply.Header("ETag") != etag) faults += "bad 304";
          } else if (reply.status == 200) {
            sawNewPicture = true;
            if (reply.Header("ETag") == etag) faults += "200 for the same picture";
            // Taking the new tag lets the next request match again. If the picture changes before
            // the first conditional request, 200 simply comes first and 304 after it.
            etag = reply.Header("ETag");
          } else {
            faults += "status " + QByteArray::number(reply.status);
          }
          return sawNotModified && sawNewPicture;
        }(),
        kWaitMs);
    QCOMPARE(faults, QList<QByteArray>());
  }

  void conditionalRequests_data() {
    QTest::addColumn<QByteArray>("conditions");
    QTest::addColumn<int>("status");
    // Later than any picture made before 2100, so alone it gives 304. The last row adds a tag that
    // does not match, and the tag's 200 must win.
    const QByteArray future = "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n";
    QTest::newRow("modified since long ago")
        << QByteArray("If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT\r\n") << 200;
    QTest::newRow("not modified since a later date") << future << 304;
    QTest::newRow("unreadable date") << QByteArray("If-Modified-Since: yesterday\r\n") << 200;
    QTest::newRow("any tag") << QByteArray("If-None-Match: \"other\", *\r\n") << 304;
    QTest::newRow("tag decides over date")
        << QByteArray("If-None-Match: \"other\"\r\n" + future) << 200;
  }

  void conditionalRequests() {
    QFETCH(QByteArray, conditions);
    QFETCH(int, status);
    // The query must not keep the path from being recognised.
    const Reply reply = Ask("GET", picturePath_ + "?nocache=1", conditions);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.Header("ETag").isEmpty());
    // The body is empty exactly when the answer is 304.
    QCOMPARE(reply.body.isEmpty(), status == 304);
  }

  void refusals_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("other method")
        << QByteArray("DELETE /live/moka-Cam.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 405;
    QTest::newRow("no version") << QByteArray("GET /live/moka-Cam.jpg\r\n\r\n") << 400;
    QTest::newRow("negative length")
        << QByteArray("GET /live/moka-Cam.jpg HTTP/1.1\r\nContent-Length: -5\r\n\r\n") << 400;
    // The 32768 filler bytes are followed by no blank line, so the head never ends and must be
    // refused for its size alone.
    QTest::newRow("huge head") << QByteArray("GET /live/moka-Cam.jpg HTTP/1.1\r\nX-Filler: " +
                                             QByteArray(32 * 1024, 'a'))
                               << 431;
    // The largest signed 64-bit number, with no body sent: the refusal must come from the declared
    // length.
    QTest::newRow("huge body") << QByteArray(
                                      "GET /live/moka-Cam.jpg HTTP/1.1\r\n"
                                      "Content-Length: 9223372036854775807\r\n\r\n")
                               << 413;
  }

  void refusals() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const Reply reply = Exchange(request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.Header("Connection"), QByteArray("close"));
    QCOMPARE(reply.Header("Content-Length").toLongLong(), reply.body.size());
    if (status == 405) QCOMPARE(reply.Header("Allow"), QByteArray("GET, HEAD"));
  }

  void clientThatNeverFinishesItsRequestIsDropped() {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
    QVERIFY(socket.waitForConnected(kWaitMs));
    // The blank line that would end the head is left out, so the camera has to give up by itself,
    // within kWaitMs and without sending anything.
    socket.write("GET /live/moka-Cam.jpg HTTP/1.1\r\n");
    QVERIFY(socket.waitForDisconnected(kWaitMs));
    QVERIFY(socket.readAll().isEmpty());
  }

  void otherPathsAreNotFound_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("root") << QByteArray("GET") << QByteArray("/");
    QTest::newRow("other picture") << QByteArray("GET") << QByteArray("/live/other.jpg");
    QTest::newRow("head") << QByteArray("HEAD") << QByteArray("/index.html");
  }

  void otherPathsAreNotFound() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    const Reply reply = Ask(method, path);
    QCOMPARE(reply.status, 404);
    QVERIFY(reply.Header("Content-Type").startsWith("text/html"));
    QVERIFY(reply.Header("Content-Length").toLongLong() > 0);
    // A HEAD reply announces a length but carries no body, so the two can be compared for GET
    // only.
    if (method == "GET") {
      QCOMPARE(reply.Header("Content-Length").toLongLong(), reply.body.size());
      QVERIFY(reply.body.contains("<html>"));
    }
  }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DemoCamTest)
#include "test_democam.moc"
