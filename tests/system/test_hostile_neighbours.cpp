#include <QHash>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/files/AppPaths.h"
#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "state/Program.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "tools/loopback/TestRtspServer.h"
#include "viewer/Form1.h"
#include "viewer/ViewerProgram.h"

namespace {

// The healthy camera's stream: this many numbered pictures, one every interval (15 fps).
constexpr int kParts = 60;
constexpr int kPartIntervalMs = 66;
// Pictures a window may miss beside a hostile neighbour: as few as it misses with none.
constexpr double kShownPerSent = 0.9;
// The UI's turns between two pictures for it to count as turning freely: an idle loop takes tens
// of thousands in a picture's interval, one held by a long piece of work a handful. Under the
// sanitizers every bounded piece of work takes several times as long (beside an endless
// boundary about 35 turns come in an interval there, against thousands without them).
int TurnsPerPicture() {
  return qEnvironmentVariableIsSet("NANOMIRU_SANITIZED") ? 10 : 100;
}
// Refreshes of a hostile camera that fails fast, so that it fails again and again while the
// healthy one streams; a camera that floods keeps its channel's interval and meets its limits.
constexpr int kStormRefreshMs = 200;
constexpr int kRefreshMs = 5000;
constexpr int kHealthyRefreshMs = 300'000;
const QByteArray kUser = "viewer";
const QByteArray kPassword = "secret";
const QByteArray kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";

// One part of the healthy stream, all of them as long as the longest, so that each piece the
// server trickles holds one picture.
QByteArray Part(const QByteArray& jpeg, int number, qsizetype length) {
  const QByteArray head =
      "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
      "\r\nX-Frame: " + QByteArray::number(number) + "\r\nX-Pad: ";
  const QByteArray tail = "\r\n\r\n" + jpeg + "\r\n";
  const qsizetype pad = std::max<qsizetype>(1, length - head.size() - tail.size());
  return head + QByteArray(pad, 'p') + tail;
}

// Servers on a thread of their own, as a camera is a machine of its own: a window's UI thread
// that stalls cannot slow what they send, and their own flooding costs the UI thread nothing.
class ServerThread {
 public:
  ServerThread() {
    thread_.start();
    context_.moveToThread(&thread_);
  }
  ~ServerThread() {
    Run([this] {
      http_.reset();
      rtsp_.reset();
    });
    thread_.quit();
    thread_.wait();
  }
  // Runs work on the servers' thread and waits for it.
  void Run(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }
  // The HTTP server, made on the servers' thread by setUp.
  TestHttpServer& Http(const std::function<void(TestHttpServer&)>& setUp) {
    Run([&] {
      http_ = std::make_unique<TestHttpServer>();
      setUp(*http_);
    });
    return *http_;
  }
  TestRtspServer& Rtsp(TestRtspServer::Handler handler) {
    Run([&] { rtsp_ = std::make_unique<TestRtspServer>(std::move(handler)); });
    return *rtsp_;
  }

 private:
  QThread thread_;
  QObject context_;
  std::unique_ptr<TestHttpServer> http_;
  std::unique_ptr<TestRtspServer> rtsp_;
};

// What a hostile camera does, served by a loopback server on its own thread.
enum class Hostile {
  kNone,
  kEndlessBoundary,
  kUnauthorizedStorm,
  kDigestStale,
  kRtspBodyFlood,
  kRtspEndlessHeaders,
  kFrameNeverEnds,
  kFrameTrickles,
  kHugePictures,
};

}  // namespace

Q_DECLARE_METATYPE(Hostile)

// Two cameras in two windows of one program: a healthy stream in one shows as many of its
// pictures beside a hostile or stalled camera in the other as it shows alone, and the UI keeps
// turning throughout.
class HostileNeighboursTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    OverrideSettingsFilePath(home_->Path().toStdString() + "/nanomiru.ini");
    quiet_ = home_->FileUrl(home_->Write("quiet.jpg", MakeJpeg(ColourBlocks(160, 120))));
    UseDefaultUrl(quiet_);
  }

  void healthyStreamFlowsBesideAHostileCamera_data() {
    QTest::addColumn<Hostile>("hostile");
    QTest::addColumn<int>("refreshMs");
    QTest::newRow("no hostile neighbour") << Hostile::kNone << kRefreshMs;
    QTest::newRow("endless boundary") << Hostile::kEndlessBoundary << kRefreshMs;
    QTest::newRow("401 storm") << Hostile::kUnauthorizedStorm << kStormRefreshMs;
    QTest::newRow("Digest nonce always stale") << Hostile::kDigestStale << kStormRefreshMs;
    QTest::newRow("RTSP reply body flood") << Hostile::kRtspBodyFlood << kStormRefreshMs;
    QTest::newRow("RTSP endless header lines") << Hostile::kRtspEndlessHeaders << kStormRefreshMs;
    QTest::newRow("frame that never completes") << Hostile::kFrameNeverEnds << kRefreshMs;
    QTest::newRow("frame trickled a byte at a time") << Hostile::kFrameTrickles << kRefreshMs;
    QTest::newRow("stream of pictures too large to decode at once")
        << Hostile::kHugePictures << kRefreshMs;
  }
  void healthyStreamFlowsBesideAHostileCamera() {
    QFETCH(Hostile, hostile);
    QFETCH(int, refreshMs);
    ScriptedDialogs dialogs;

    // Numbered pictures, each other bytes, so that every one shown is told apart.
    std::vector<QByteArray> jpegs;
    qsizetype longest = 0;
    for (int i = 0; i < kParts; ++i) {
      jpegs.push_back(MakeJpeg(PhotoLike(320, 240, 0.2, 100 + i)));
      longest = std::max(longest, jpegs.back().size());
    }
    QHash<QByteArray, int> numbers;
    TestHttpServer::Response stream;
    stream.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}};
    for (int i = 0; i < kParts; ++i) {
      numbers.insert(jpegs[i], i);
      stream.body += Part(jpegs[i], i, longest + 200);
    }
    stream.trickleBytes = static_cast<int>(longest + 200);
    stream.trickleIntervalMs = kPartIntervalMs;
    stream.closeAfter = true;
    // Held back until the hostile window has begun its work.
    stream.delayMs = 1000;

    ServerThread healthyThread;
    ServerThread hostileThread;
    TestHttpServer& healthy =
        healthyThread.Http([&](TestHttpServer& server) { server.Route("/stream", stream); });
    const QString healthyUrl = healthy.Url("/stream");
    const QString hostileUrl = Serve(hostileThread, hostile);

    Program program;
    ViewerProgram windows(program);
    windows.Start();
    program.CHUrl[2] = hostileUrl.toStdString();
    program.CHTime[2] = refreshMs;
    program.CHUrl[3] = healthyUrl.toStdString();
    program.CHTime[3] = kHealthyRefreshMs;
    TForm1& first = *windows.Windows().front();
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();

    windows.OpenBeside(first);
    TForm1& neighbour = *windows.Windows().back();
    QCOMPARE(neighbour.state.CHNo, 2);
    if (hostile != Hostile::kNone) {
      QTRY_VERIFY_WITH_TIMEOUT(HostileAtWork(hostileThread), ServerWaitMs());
    }

    const int hostileBefore = HostileRequests(hostileThread);
    QSet<int> shown;
    int shownTurning = 0;
    int ticksAtLast = ticks;
    windows.OpenBeside(first);
    TForm1& viewer = *windows.Windows().back();
    QCOMPARE(viewer.state.CHNo, 3);
    connect(viewer.UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete, &ticker,
            [&](const DownloadOutcome& outcome) {
              const auto found = numbers.constFind(outcome.part);
              if (!outcome.failure.empty() || found == numbers.constEnd()) return;
              shown.insert(found.value());
              if (ticks - ticksAtLast >= TurnsPerPicture()) ++shownTurning;
              ticksAtLast = ticks;
            });

    // Every picture sent: the healthy server has sent its whole stream and hung up.
    QTRY_VERIFY_WITH_TIMEOUT(Sent(healthyThread, healthy),
                             ServerWaitMs() + kParts * kPartIntervalMs);
    const int needed = static_cast<int>(kParts * kShownPerSent);
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= needed, ServerWaitMs());
    qInfo(
        "%lld of %d pictures shown, %d of them after the UI turned freely; %d UI turns; beside: %s",
        static_cast<long long>(shown.size()), kParts, shownTurning, ticks,
        qPrintable(neighbour.ErrLbl->toolTip()));
    QVERIFY2(shownTurning >= needed, qPrintable(QString::number(shownTurning)));
    QCOMPARE(viewer.ErrLbl->text(), QString());
    QCOMPARE(viewer.Image1->PictureSize(), QSize(320, 240));
    // A camera that fails fast was asked again and again while the other one streamed.
    if (refreshMs == kStormRefreshMs) QVERIFY(HostileRequests(hostileThread) > hostileBefore + 2);
    QVERIFY(dialogs.Shown().empty());
  }

 private:
  // Starts the hostile camera on its thread; its URL, or the quiet picture for none.
  QString Serve(ServerThread& thread, Hostile hostile) {
    hostileRequests_ = [] { return 0; };
    switch (hostile) {
      case Hostile::kNone:
        return quiet_;
      case Hostile::kEndlessBoundary:
      case Hostile::kFrameNeverEnds:
      case Hostile::kFrameTrickles: {
        TestHttpServer::Response response;
        response.raw = kStreamHead;
        response.endlessBody = true;
        if (hostile == Hostile::kFrameNeverEnds) {
          // A part begun, with no length and no boundary after it, at full speed.
          response.raw += "--frame\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8";
          response.filler = QByteArray(4096, '\x55');
        }
        if (hostile == Hostile::kFrameTrickles) {
          // A part whose declared bytes come one by one, slower than any watchdog waits for.
          response.raw += "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 10000000\r\n\r\n";
          response.endlessBody = false;
          response.body = QByteArray(100'000, '\x55');
          response.trickleBytes = 1;
          response.trickleIntervalMs = 5;
        }
        return Http(thread, [response](TestHttpServer& server) { server.Route("/cam", response); },
                    "/cam", kUser, {});
      }
      case Hostile::kHugePictures: {
        // Pictures each far beyond what is decoded while the user waits, as fast as they go.
        TestHttpServer::Response response;
        response.raw = kStreamHead;
        response.endlessBody = true;
        for (int width : {4000, 3999}) {
          const QByteArray jpeg = MakeJpeg(ColourBlocks(width, 3000));
          response.filler += Part(jpeg, width, jpeg.size() + 200);
        }
        return Http(thread, [response](TestHttpServer& server) { server.Route("/cam", response); },
                    "/cam", kUser, {});
      }
      case Hostile::kUnauthorizedStorm:
        return Http(
            thread,
            [](TestHttpServer& server) {
              server.Route("/cam", TestHttpServer::RequireBasic(kUser, "other",
                                                                TestHttpServer::Content("ok")));
            },
            "/cam", kUser, kPassword);
      case Hostile::kDigestStale:
        return Http(
            thread,
            [](TestHttpServer& server) {
              server.Route("/cam", TestHttpServer::DigestAlwaysStale());
            },
            "/cam", kUser, kPassword);
      case Hostile::kRtspBodyFlood:
      case Hostile::kRtspEndlessHeaders: {
        const bool body = hostile == Hostile::kRtspBodyFlood;
        TestRtspServer& server = thread.Rtsp([body](const TestRtspServer::Request& request) {
          TestRtspServer::Reply reply;
          if (request.method == "OPTIONS") {
            reply.headers = {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN"}};
            return reply;
          }
          reply.headers = {{"Content-Type", "application/sdp"}};
          reply.contentLength = "2000000000";
          reply.then = body ? TestRtspServer::Then::kFlood : TestRtspServer::Then::kEndlessHeaders;
          return reply;
        });
        hostileRequests_ = [&server] { return server.Connections(); };
        QString url;
        thread.Run([&] { url = server.Url("/cam"); });
        return url;
      }
    }
    return {};
  }

  QString Http(ServerThread& thread, const std::function<void(TestHttpServer&)>& setUp,
               const QString& path, const QByteArray& user, const QByteArray& password) {
    TestHttpServer& server = thread.Http(setUp);
    hostileRequests_ = [&server, path] { return server.Requests(path); };
    QString url = server.Url(path);
    if (!password.isEmpty()) url.replace("http://", "http://" + user + ":" + password + "@");
    return url;
  }

  // How often the hostile camera has been asked (its counts are read on its thread).
  int HostileRequests(ServerThread& thread) {
    int requests = 0;
    thread.Run([&] { requests = hostileRequests_(); });
    return requests;
  }
  bool HostileAtWork(ServerThread& thread) { return HostileRequests(thread) > 0; }

  // Whether server has had its one request for the stream and has hung up.
  static bool Sent(ServerThread& thread, TestHttpServer& server) {
    bool sent = false;
    thread.Run([&] { sent = server.Requests("/stream") == 1 && server.OpenConnections() == 0; });
    return sent;
  }

  std::unique_ptr<TemporaryHome> home_;
  QString quiet_;
  std::function<int()> hostileRequests_;
};

QTEST_MAIN(HostileNeighboursTest)
#include "test_hostile_neighbours.moc"
