/*
 * Runs real downloads against a loopback HTTP server and checks the reported outcome, the bytes
 * written and whatever else is left in the target folder. init builds a new server with the shared
 * routes before each test or data row, and cleanup deletes it. Download starts a TDomEvent, waits
 * for Finished and hands back the result; the test of two downloads drives its own TDomEvent. A
 * failed check inside Download returns only from Download, so its callers look at
 * currentTestFailed before they judge ok, which they start as the opposite of the expected result.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <optional>

#include "platform/net/NetworkPolicy.h"
#include "platform/net/SnapshotDownload.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LocalEntries.h"
#include "tests/support/Patience.h"
#include "tests/support/SelfSignedTls.h"
#include "tools/loopback/TestHttpServer.h"

namespace {

// An upper bound, not a pause: each wait ends as soon as its condition holds, so a generous value
// costs time only when something goes wrong.
const int kWaitMs = PatienceMs(20'000);
// 67,108,864 bytes, small enough for the cast to int in limitsEndTheDownload_data.
// endlessBodyStopsAtTheLimit derives both of its margins from it.
constexpr qint64 kBodyLimit = 64 * 1024 * 1024;

// The folder's entries, sorted by name.
QStringList Entries(const QString& folder) {
  // Hidden and System matter here: without them a leftover dot file, a FIFO or a link to nothing
  // would be missing from the list, and a check for an empty folder would pass by mistake.
  QStringList entries =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // Plain code unit order, whatever order QDir used. It puts "x-2.jpg" before "x.jpg", since '-'
  // (0x2D) is less than '.' (0x2E); expected lists have to follow that.
  entries.sort();
  return entries;
}

// A file that cannot be opened gives the same empty result as an empty file, so compare only with
// content that is not empty.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that differ from position to position, so a mix-up of two bodies shows; they start as
// a JPEG does, as the only content a snapshot takes.
QByteArray Body(char tag, int size) {
  QByteArray bytes(size, tag);
  // Offset 97 * k gets the byte k modulo 256. In Body('s', 5'000) offset 97 holds 1, offset 194
  // holds 2 and the last mark, 51, is at 4,947. The marks repeat after 256 * 97 = 24,832 bytes.
  for (int i = 0; i < size; i += 97) bytes[i] = static_cast<char>(i / 97);
  // Overwrites the mark at offset 0 and keeps the length, as two bytes replace two. That needs a
  // size of at least 2; a shorter body would grow.
  bytes.replace(0, 2, "\xFF\xD8");
  return bytes;
}

// The location goes out as given, so it may be a path on the same server or a whole URL to another
// one.
TestHttpServer::Response Redirect(const QByteArray& location) {
  TestHttpServer::Response response;
  response.status = 302;
  response.headers = {{"Location", location}};
  return response;
}

}  // namespace

// Makes the response a metatype for the column that limitsEndTheDownload_data adds and QFETCH
// reads. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TestHttpServer::Response)

class SnapshotDownloadTest : public QObject {
  Q_OBJECT

 private:
  // Runs one download to its end and stores what Finished said in ok, and the failure it
  // gave in failure.
  void Download(const QString& url, const QString& fileName, bool* ok,
                const NetworkPolicy& policy = {}, QString* failure = nullptr) {
    // Lives for this one call, so it is gone on every way out, also when a check below returns
    // early.
    TDomEvent event(nullptr, policy);
    // Spy and handler are both connected before the download starts, so neither can miss the
    // signal. The handler reads the failure text while Finished is being delivered, and it is
    // stored by the time wait returns.
    QSignalSpy finished(&event, &TDomEvent::Finished);
    connect(&event, &TDomEvent::Finished, this, [&event, failure] {
      if (failure) *failure = QString::fromStdString(event.Failure());
    });
    event.DownloadToFile(url.toStdString(), fileName.toStdString());
    QVERIFY2(finished.isEmpty(), "Finished must not come from inside DownloadToFile");
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.count(), 1);
    *ok = finished.first().first().toBool();
  }

  // Turns the source column into a URL. This has to happen in the test itself: Qt Test calls the
  // _data functions outside init and cleanup, when server_ is null, so rows can hold only paths
  // and keywords.
  QString Source(const QString& source, const QTemporaryDir& sources) {
    if (source == "refused") {
      // A port that was just listened on and closed refuses connections.
      TestHttpServer closed;
      closed.Close();
      return closed.Url("/snapshot.jpg");
    }
    // Nothing creates "absent" in that folder. The name doubles as the reason which the row
    // "missing local file" looks for in the failure text.
    if (source.startsWith("file:")) return QUrl::fromLocalFile(sources.filePath("absent")).url();
    return server_->Url(source);
  }

  // Null except between init and cleanup. Routes that a test adds and the server's counters
  // therefore never reach the next row.
  TestHttpServer* server_ = nullptr;

 private slots:
  void init() {
    server_ = new TestHttpServer(this);
    TestHttpServer::Response small;
    small.headers = {{"Content-Type", "image/jpeg"}};
    small.body = Body('s', 5'000);
    server_->Route("/small.jpg", small);
    // Sets no Content-Type, unlike the small picture, and must still be accepted. At 64 KiB a
    // piece, the 600,000 bytes go out in 10 pieces, the last of 10,176 bytes.
    TestHttpServer::Response large;
    large.body = Body('l', 600'000);
    large.trickleBytes = 64 * 1024;
    large.trickleIntervalMs = 5;
    server_->Route("/large.jpg", large);
    server_->Route("/moved.jpg", Redirect("/small.jpg"));
    // Points at itself, so following it never reaches a picture and only a limit on redirects can
    // end it.
    server_->Route("/loop.jpg", Redirect("/loop.jpg"));
    TestHttpServer::Response failing;
    failing.status = 500;
    failing.body = "broken";
    server_->Route("/failing.jpg", failing);
    TestHttpServer::Response empty;
    empty.status = 204;
    server_->Route("/empty.jpg", empty);
    TestHttpServer::Response cutShort;
    // Announces 10,000 bytes but holds 21. They begin as a JPEG does, so the lost connection has
    // to be the reason for the failure and not the kind of content. The space after \xD8 also ends
    // the hex escape.
    cutShort.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n\xFF\xD8 only the beginning";
    cutShort.closeAfter = true;
    server_->Route("/cut.jpg", cutShort);
    TestHttpServer::Response huge;
    // 70,000,000 is more than the 67,108,864 bytes of 64 MiB. With no body following, the
    // announced length alone has to bring the refusal; the expected reason tells it from a stall.
    huge.headers = {{"Content-Type", "image/jpeg"}, {"Content-Length", "70000000"}};
    huge.stallAfterHeaders = true;
    server_->Route("/huge.jpg", huge);
    TestHttpServer::Response endedStream;
    // The part inside is a proper JPEG, but the body as a whole begins with "--frame".
    endedStream.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}};
    endedStream.body =
        "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + Body('p', 3'000) + "\r\n--frame--\r\n";
    server_->Route("/ended-stream.jpg", endedStream);
  }

  void cleanup() {
    // The server has this object as its parent, but without the delete one would stay open for
    // every row until the end of the run.
    delete server_;
    server_ = nullptr;
  }

  void downloadHoldsServedBytes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("small") << "/small.jpg" << Body('s', 5'000);
    QTest::newRow("large, in pieces") << "/large.jpg" << Body('l', 600'000);
    QTest::newRow("redirected") << "/moved.jpg" << Body('s', 5'000);
  }

  void downloadHoldsServedBytes() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QTemporaryDir desktop;
    const QString target = desktop.filePath("NanoMi_240131-235907.jpg");
    bool ok = false;
    Download(server_->Url(path), target, &ok);
    if (QTest::currentTestFailed()) return;
    QVERIFY(ok);
    QCOMPARE(ReadAll(target), body);
    QCOMPARE(Entries(desktop.path()), QStringList{"NanoMi_240131-235907.jpg"});

    // The picture gets the same permissions as any file the user creates.
    QFile plain(desktop.filePath("plain"));
    // Created only now, since the folder check above allows a single entry. Comparing with a file
    // made by the same process holds under any umask, where a fixed mode would not.
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QCOMPARE(QFile::permissions(target), plain.permissions());
  }

  // Whatever has the snapshot's name stays as it was, and a link there is not written through:
  // the snapshot takes the next free name.
  void downloadNeverReplacesWhatHasTheName_data() {
    QTest::addColumn<QStringList>("planted");  // names in the folder: "file", "link", "dangling"
    QTest::addColumn<QString>("expected");     // the snapshot's name
    const QString name = "Mok_240131-235907";
    QTest::newRow("free") << QStringList{} << name + ".jpg";
    QTest::newRow("earlier snapshot") << QStringList{"file"} << name + "-2.jpg";
    QTest::newRow("link to another file") << QStringList{"link"} << name + "-2.jpg";
    QTest::newRow("dangling link") << QStringList{"dangling"} << name + "-2.jpg";
    QTest::newRow("two earlier snapshots") << QStringList{"file", "file"} << name + "-3.jpg";
    QTest::newRow("earlier snapshot, then a link")
        << QStringList{"file", "link"} << name + "-3.jpg";
  }

  void downloadNeverReplacesWhatHasTheName() {
    QFETCH(QStringList, planted);
    QFETCH(QString, expected);
    QTemporaryDir desktop;
    QTemporaryDir elsewhere;
    // Kept in a second folder, so that anything written through a planted link shows up outside
    // the desktop.
    const QString victim = elsewhere.filePath("victim");
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("precious");
    victimFile.close();
    QStringList names;
    for (int i = 0; i < planted.size(); ++i) {
      // Plants the names in the order the download would take them: index 0 gets the plain name,
      // index 1 gets "-2". With two planted, the first free name is "-3".
      names << (i == 0 ? QString("Mok_240131-235907.jpg")
                       : QString("Mok_240131-235907-%1.jpg").arg(i + 1));
      const QString path = desktop.filePath(names.back());
      if (planted[i] == "file") {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        // Far longer than the 5,000 bytes of the snapshot, so writing over it in place would show
        // in the comparison below.
        earlier.write(Body('e', 900'000));
      } else {
        // For "dangling" the link points to "none", which is never created. A download that wrote
        // through it would create that file, and the last check, which allows only "victim" there,
        // would fail.
        QVERIFY(QFile::link(planted[i] == "link" ? victim : elsewhere.filePath("none"), path));
      }
    }

    bool ok = false;
    Download(server_->Url("/small.jpg"), desktop.filePath("Mok_240131-235907.jpg"), &ok);
    if (QTest::currentTestFailed()) return;
    QVERIFY(ok);
    QCOMPARE(ReadAll(desktop.filePath(expected)), Body('s', 5'000));
    QStringList all = QStringList(names) << expected;
    all.sort();
    QCOMPARE(Entries(desktop.path()), all);
    for (int i = 0; i < planted.size(); ++i) {
      const QFileInfo info(desktop.filePath(names[i]));
      QCOMPARE(info.isSymLink(), planted[i] != "file");
      if (planted[i] == "file") QCOMPARE(ReadAll(info.filePath()), Body('e', 900'000));
    }
    QCOMPARE(ReadAll(victim), QByteArray("precious"));
    QCOMPARE(Entries(elsewhere.path()), QStringList{"victim"});
  }

  void failedDownloadLeavesNothing_data() {
    QTest::addColumn<QString>("source");      // a path on the server, "refused" or "file:"
    QTest::addColumn<QByteArray>("earlier");  // the file's content before; empty for no file
    QTest::addColumn<int>("sizeLimit");       // bytes a file may grow to; 0 for no limit
    QTest::addColumn<QString>("reason");      // what the failure says beside the path
    // Qt Test stores a plain literal as a QString, so the QByteArray column needs its type spelled
    // out. Each value in a row must have exactly the type of its column.
    QTest::newRow("refused port") << "refused" << QByteArray() << 0 << "refused";
    QTest::newRow("not found") << "/absent.jpg" << QByteArray() << 0 << "HTTP 404";
    QTest::newRow("server error") << "/failing.jpg" << QByteArray() << 0 << "HTTP 500";
    QTest::newRow("no content") << "/empty.jpg" << QByteArray() << 0 << "HTTP 204";
    QTest::newRow("endless redirects") << "/loop.jpg" << QByteArray() << 0 << "redirect";
    QTest::newRow("connection lost midway") << "/cut.jpg" << QByteArray() << 0 << "closed";
    QTest::newRow("missing local file") << "file:" << QByteArray() << 0 << "absent";
    QTest::newRow("announced body over 64 MiB")
        << "/huge.jpg" << QByteArray() << 0 << "大きすぎます";
    // A stream's body that the server ended is no picture, whatever the name says.
    QTest::newRow("multipart body")
        << "/ended-stream.jpg" << QByteArray() << 0 << "JPEG ではありません";
    QTest::newRow("not found, earlier file kept")
        << "/absent.jpg" << QByteArray("earlier") << 0 << "HTTP 404";
    // The picture has 5,000 bytes, so writing fails after 1,024. The 7 bytes of the earlier file
    // are written before the limit is set.
    QTest::newRow("disk full midway, earlier file kept")
        << "/small.jpg" << QByteArray("earlier") << 1024 << "に書き込めません";
  }

  void failedDownloadLeavesNothing() {
    QFETCH(QString, source);
    QFETCH(QByteArray, earlier);
    QFETCH(int, sizeLimit);
    QFETCH(QString, reason);
    QTemporaryDir desktop;
    QTemporaryDir sources;
    const QString target = desktop.filePath("NanoMi_240131-235907.jpg");
    QString failure;
    if (!earlier.isEmpty()) {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(earlier);
    }
    bool ok = true;
    {
      // The block lifts the size limit before the checks run and the folders are removed; only the
      // download is meant to feel it.
      std::optional<FileSizeLimit> limit;
      if (sizeLimit > 0) limit.emplace(sizeLimit);
      Download(Source(source, sources), target, &ok, {}, &failure);
    }
    if (QTest::currentTestFailed()) return;
    QVERIFY(!ok);
    // The reason is just a fragment, compared without regard to case, but the target path must
    // appear in full.
    QVERIFY2(failure.contains(target) && failure.contains(reason, Qt::CaseInsensitive),
             qPrintable(failure));
    if (earlier.isEmpty()) {
      QCOMPARE(Entries(desktop.path()), QStringList());
    } else {
      // Also shows that no partly written "-2" file stays beside the earlier one.
      QCOMPARE(Entries(desktop.path()), QStringList{"NanoMi_240131-235907.jpg"});
      QCOMPARE(ReadAll(target), earlier);
    }
  }

  // A body that never ends stops at the size limit: the download hangs up instead of reading
  // on, and nothing lands on the desktop.
  void endlessBodyStopsAtTheLimit() {
    TestHttpServer::Response endless;
    endless.endlessBody = true;
    server_->Route("/endless.jpg", endless);
    QTemporaryDir desktop;
    bool ok = true;
    {
      // Should the limit not hold, the disk is spared all the same.
      FileSizeLimit limit(3 * kBodyLimit);
      Download(server_->Url("/endless.jpg"), desktop.filePath("NanoMi_240131-235907.jpg"), &ok);
    }
    if (QTest::currentTestFailed()) return;
    QVERIFY(!ok);
    QCOMPARE(Entries(desktop.path()), QStringList());
    // Processes events while it waits for the server to notice the hang-up. Once no body is open,
    // the byte count read next is final.
    QTRY_COMPARE_WITH_TIMEOUT(server_->EndlessBodiesOpen(), 0, kWaitMs);
    // What the network stack holds in flight comes on top of the limit.
    const qint64 sent = server_->BytesSent("/endless.jpg");
    // Allows 128 MiB. Had the file size limit of 192 MiB ended the download instead, more than
    // that would have been sent, so this check tells the two apart.
    QVERIFY2(sent < 2 * kBodyLimit, qPrintable(QString::number(sent)));
  }

  // The limits are lowered here so that the tests need not wait minutes.
  void limitsEndTheDownload_data() {
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<int>("maxBytes");

    TestHttpServer::Response trickle;
    trickle.body = Body('t', 100'000);
    trickle.trickleBytes = 1;
    trickle.trickleIntervalMs = 50;
    // One byte every 50 ms would take 5,000 seconds for the body. The gaps stay far below the
    // stall limit of 60 seconds, so only the time limit of 1 second can end it.
    QTest::newRow("trickles past the time limit") << trickle << 60'000 << 1'000 << int(kBodyLimit);
    TestHttpServer::Response stall;
    stall.body = Body('s', 100'000);
    stall.stallAfterHeaders = true;
    // Here the stall limit is the short one, and 300 seconds of total time are out of reach.
    QTest::newRow("stalls") << stall << 500 << 300'000 << int(kBodyLimit);
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    // Not even headers arrive, so the stall limit has to count from before the first byte.
    QTest::newRow("never answers") << silent << 500 << 300'000 << int(kBodyLimit);
    TestHttpServer::Response large;
    large.body = Body('l', 3 * 1024 * 1024);
    QTest::newRow("over a lowered size limit") << large << 60'000 << 300'000 << 1024 * 1024;
  }

  void limitsEndTheDownload() {
    QFETCH(TestHttpServer::Response, response);
    QFETCH(int, stallMs);
    QFETCH(int, timeLimitMs);
    QFETCH(int, maxBytes);
    NetworkPolicy policy;
    policy.stallLimit = std::chrono::milliseconds(stallMs);
    policy.timeLimit = std::chrono::milliseconds(timeLimitMs);
    policy.maxBodyBytes = maxBytes;
    server_->Route("/limited.jpg", response);
    QTemporaryDir desktop;
    bool ok = true;
    Download(server_->Url("/limited.jpg"), desktop.filePath("NanoMi_240131-235907.jpg"), &ok,
             policy);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!ok);
    QCOMPARE(Entries(desktop.path()), QStringList());
  }

  void selfSignedCertificateIsRefused() {
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    QSslServer tls;
    tls.setSslConfiguration(SelfSignedServerConfiguration());
    // Listening comes before the URL is built, because the system picks the port only now.
    QVERIFY(tls.listen(QHostAddress::LocalHost));
    QTemporaryDir desktop;
    bool ok = true;
    Download(QString("https://127.0.0.1:%1/snapshot.jpg").arg(tls.serverPort()),
             desktop.filePath("NanoMi_240131-235907.jpg"), &ok);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!ok);
    QCOMPARE(Entries(desktop.path()), QStringList());
  }

  // Credentials in the URL are for its own server; a redirect to another port leaves them.
  void credentialsStayWithTheirServer() {
    TestHttpServer other;
    TestHttpServer::Response picture;
    picture.body = Body('p', 5'000);
    // Both servers ask for the same login, so credentials carried along by the redirect would make
    // the download succeed.
    other.Route("/target.jpg", TestHttpServer::RequireBasic("viewer", "s3cret", picture));
    server_->Route("/start.jpg",
                   TestHttpServer::RequireBasic("viewer", "s3cret",
                                                Redirect(other.Url("/target.jpg").toUtf8())));
    QString url = server_->Url("/start.jpg");
    url.replace("http://", "http://viewer:s3cret@");
    QTemporaryDir desktop;
    bool ok = true;
    Download(url, desktop.filePath("NanoMi_240131-235907.jpg"), &ok);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!ok);
    // Without this the next check would prove little: a request that never came has no
    // Authorization header either. It also shows that the first server accepted the login and that
    // the redirect was followed.
    QVERIFY(other.Requests("/target.jpg") > 0);
    QCOMPARE(other.LastRequest("/target.jpg").Header("Authorization"), QByteArray());
    QCOMPARE(Entries(desktop.path()), QStringList());
  }

  void unwritableFolderFails() {
    bool ok = true;
    // The picture itself is served without trouble, so the missing folder is the only thing in the
    // way.
    Download(server_->Url("/small.jpg"), "/nonexistent-folder/NanoMi_240131-235907.jpg", &ok);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!ok);
  }

  void twoDownloadsToOneNameLeaveTwoWholeFiles() {
    TestHttpServer::Response first;
    first.body = Body('a', 400'000);
    // 16 KiB every 2 ms makes 25 pieces for the first body and 19 for the second, which copies
    // these settings. Both downloads are thus under way at the same time.
    first.trickleBytes = 16 * 1024;
    first.trickleIntervalMs = 2;
    server_->Route("/a.jpg", first);
    TestHttpServer::Response second = first;
    second.body = Body('b', 300'000);
    server_->Route("/b.jpg", second);

    QTemporaryDir desktop;
    const std::string target = desktop.filePath("Mok_240131-235907.jpg").toStdString();
    TDomEvent event;
    QSignalSpy finished(&event, &TDomEvent::Finished);
    event.DownloadToFile(server_->Url("/a.jpg").toStdString(), target);
    event.DownloadToFile(server_->Url("/b.jpg").toStdString(), target);
    // Waits on the count, since the spy's own wait would return after the first of the two
    // signals.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QVERIFY(finished.at(0).first().toBool());
    QVERIFY(finished.at(1).first().toBool());

    QCOMPARE(Entries(desktop.path()),
             (QStringList{"Mok_240131-235907-2.jpg", "Mok_240131-235907.jpg"}));
    const QByteArray one = ReadAll(desktop.filePath("Mok_240131-235907.jpg"));
    const QByteArray other = ReadAll(desktop.filePath("Mok_240131-235907-2.jpg"));
    // Either download may get the plain name. What counts is that each file holds one body whole;
    // the different tags and lengths would show a mix.
    QVERIFY((one == first.body && other == second.body) ||
            (one == second.body && other == first.body));
  }

  void localFileIsCopied() {
    QTemporaryDir sources;
    const QString source = sources.filePath("picture of the day.jpg");
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Body('f', 70'000));
    // Closing flushes the content, so the copy finds all 70,000 bytes.
    file.close();

    QTemporaryDir desktop;
    const QString target = desktop.filePath("NanoMi_240131-235907.jpg");
    bool ok = false;
    // The path is written as it is: a file URL is never percent-decoded.
    Download("file://" + source, target, &ok);
    if (QTest::currentTestFailed()) return;
    QVERIFY(ok);
    QCOMPARE(ReadAll(target), Body('f', 70'000));
    QCOMPARE(Entries(desktop.path()), QStringList{"NanoMi_240131-235907.jpg"});
  }

  // Cap on a local channel copies only a regular file of sane size, and never blocks.
  void localEntryIsCopiedOnlyWhenAPicture_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("copied");
    QTest::newRow("link to a picture") << "link to jpeg" << true;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("/dev/zero") << "/dev/zero" << false;
    QTest::newRow("link to /dev/zero") << "link to /dev/zero" << false;
    // Begins as a JPEG does, so its size has to be what rules it out.
    QTest::newRow("sparse 1.5 GB") << "sparse 1.5 GB jpeg" << false;
    QTest::newRow("folder") << "folder" << false;
  }

  void localEntryIsCopiedOnlyWhenAPicture() {
    QFETCH(QString, kind);
    QFETCH(bool, copied);
    QTemporaryDir sources;
    const QString source = MakeLocalEntry(sources.path(), kind, Body('f', 70'000));
    QVERIFY(!source.isEmpty());
    QTemporaryDir desktop;
    const QString target = desktop.filePath("NanoMi_240131-235907.jpg");
    // Starts as the wrong answer for either kind of row, so a result that was never stored cannot
    // pass.
    bool ok = !copied;
    Download("file://" + source, target, &ok);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(ok, copied);
    QCOMPARE(Entries(desktop.path()),
             copied ? QStringList{"NanoMi_240131-235907.jpg"} : QStringList());
    if (copied) QCOMPARE(ReadAll(target), Body('f', 70'000));
  }
};

// The downloads and the server need an event loop, which a QCoreApplication provides without any
// display.
QTEST_GUILESS_MAIN(SnapshotDownloadTest)
#include "test_snapshot_download.moc"
