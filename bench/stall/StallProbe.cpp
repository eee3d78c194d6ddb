#include "bench/stall/StallProbe.h"

#include <sched.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "bench/stall/Heartbeat.h"
#include "display/FetchDisplay.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

constexpr int kGoalMs = 100;
// Only a hang ends an episode early; the bench then reports it as a stall that long.
constexpr int kEpisodeLimitMs = 300'000;

// Runs the event loop, heartbeat included, until done() holds or the episode's time is up. The
// thread sleeps between events as the viewer's does: a loop that polled would take a core from
// the decode worker and the X server, which the measured window shares them with.
void RunUntil(const std::function<bool()>& done, const QElapsedTimer& episode) {
  while (!done() && episode.elapsed() < kEpisodeLimitMs) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// Runs step from the event loop, as an event handler would run, and then the loop until the
// picture on its way has arrived.
void Step(const std::function<void()>& step, TForm1& form, const QElapsedTimer& episode) {
  bool ran = false;
  QTimer::singleShot(0, &form, [&] {
    step();
    ran = true;
  });
  RunUntil([&] { return ran && !form.Image1->Decoding(); }, episode);
}

// The head of a stream whose boundary has chars characters, and a body long enough to hold the
// viewer for as long as it reads it, without that boundary.
QByteArray LongBoundaryStream(int chars) {
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" +
         QByteArray(chars, 'b') + "\r\nConnection: close\r\n\r\n" +
         QByteArray(4 * 1024 * 1024, 'b');
}

// A stream sending part again and again, apart by intervalMs as a camera would (here all at
// once; the reader takes what has come).
QByteArray PartsStream(const QByteArray& part, int count) {
  QByteArray stream =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
      "Connection: close\r\n\r\n";
  const QByteArray framed =
      "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(part.size()) +
      "\r\n\r\n" + part + "\r\n";
  return stream + framed.repeated(count);
}

// A stream whose head is head and whose body goes on with filler (the bench's server sends it
// for as long as the viewer takes it).
QByteArray StreamHead(const QByteArray& extra, const QByteArray& start = {}) {
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n" + extra +
         "Connection: close\r\n\r\n" + start;
}

// A compressed stream: a cycle of 128 MiB of filler, then a part that is no picture, in about
// 128 KiB on the wire.
QByteArray GzipStream() {
  const QByteArray body =
      QByteArray(128 * 1024 * 1024, 'a') +
      "\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\nno picture\r\n--frame\r\n";
  return StreamHead("Content-Encoding: gzip\r\n") + TestHttpServer::Gzip(body);
}

// Fetches answer as the current channel, watched as every fetch is, and runs until it has
// ended in "!". The server answers on its own thread, as fast as a camera on another machine.
void FetchStream(TForm1& form, TestHttpServer& server, const HostileInput& input,
                 const QByteArray& answer, const QElapsedTimer& episode) {
  TestHttpServer::Response response;
  response.raw = answer;
  response.filler = input.filler;
  response.endlessBody = !input.filler.isEmpty();
  response.closeAfter = true;
  QMetaObject::invokeMethod(
      &server, [&] { server.Route(input.file, response); }, Qt::BlockingQueuedConnection);
  Step(
      [&] {
        form.state.CurUrl = server.Url(input.file).toStdString();
        form.Feed1->Open(form.state.CurUrl);
        form.StpTimer->SetEnabled(true);
      },
      form, episode);
  RunUntil([&] { return form.ErrLbl->text() == "!" && !form.ErrLbl->toolTip().isEmpty(); },
           episode);
}

// Opens the RTSP camera as the current channel and runs until it has ended in "!".
void OpenRtsp(TForm1& form, const HostileInput& input, const QElapsedTimer& episode) {
  TestRtspServer camera(input.rtsp);
  Step(
      [&] {
        form.state.CurUrl = camera.Url("/live").toStdString();
        form.Feed1->Open(form.state.CurUrl);
      },
      form, episode);
  RunUntil([&] { return form.ErrLbl->text() == "!" && !form.ErrLbl->toolTip().isEmpty(); },
           episode);
}

// An RTSP camera that answers DESCRIBE with reply, and every other request with 200.
TestRtspServer::Handler DescribedAs(TestRtspServer::Reply reply) {
  return [reply](const TestRtspServer::Request& request) {
    return request.method == "DESCRIBE" ? reply : TestRtspServer::Reply{};
  };
}

}  // namespace

std::vector<HostileInput> HostileInputs() {
  TestRtspServer::Reply claimsTooMuch;
  claimsTooMuch.contentLength = "2000000000";
  claimsTooMuch.then = TestRtspServer::Then::kFlood;
  TestRtspServer::Reply endlessHeaders;
  endlessHeaders.then = TestRtspServer::Then::kEndlessHeaders;
  return {
      {"scan bomb 10000 x 10000, 500 scans", "bomb.jpg",
       [] { return ScanBomb(10000, 10000, 500); }},
      {"baseline 10000 x 10000 (100 MP)", "huge.jpg",
       [] { return MakeJpeg(ColourBlocks(10000, 10000), 85); }},
      {"progressive 9999 x 9999 claimed", "claimed.jpg",
       [] { return ClaimingSize(MakeJpeg(PhotoLike(32, 32, 0.3, 4), 75, true), 9999, 9999); }},
      {"baseline 65500 x 1526 claimed", "wide.jpg",
       [] { return ClaimingSize(MakeJpeg(PhotoLike(32, 32, 0.3, 3), 75), 65500, 1526); }},
      {"progressive 3840 x 2160", "uhd.jpg",
       [] { return MakeJpeg(PhotoLike(3840, 2160, 0.05, 2), 85, true); }},
      {"CMYK 4000 x 3000", "cmyk.jpg",
       [] { return MakeCmykJpeg(ColourBlocks(4000, 3000), false); }},
      {"stream, 8,000-character boundary never sent", "/boundary-8000",
       [] { return LongBoundaryStream(8000); }, true},
      {"stream, 60,000-character boundary never sent", "/boundary-60000",
       [] { return LongBoundaryStream(60000); }, true},
      {"stream of scan bombs 10000 x 10000, 500 scans", "/bombs",
       [] { return PartsStream(ScanBomb(10000, 10000, 500), 200); }, true},
      {"RTSP, a description claiming 2 GB, fed fast", {}, {}, false, DescribedAs(claimsTooMuch)},
      {"RTSP, endless header lines", {}, {}, false, DescribedAs(endlessHeaders)},
      {"RTSP, a redirect to itself",
       {},
       {},
       false,
       [](const TestRtspServer::Request& request) {
         TestRtspServer::Reply moved;
         moved.status = 302;
         moved.headers = {{"Location", request.uri}};
         return moved;
       }},
      {"stream, gzip, 128 MiB a cycle", "/gzip", GzipStream, true},
      {"endless chunked trailers", "/trailers",
       [] {
         return QByteArray(
             "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n"
             "5\r\nhello\r\n0\r\n");
       },
       true, nullptr, "X-Trailer: " + QByteArray(50, 't') + "\r\n"},
      {"stream in 1-byte chunks", "/one-byte",
       [] { return StreamHead("Transfer-Encoding: chunked\r\n"); }, true, nullptr, "1\r\nx\r\n"},
      {"stream, endless chunk extension", "/extension",
       [] { return StreamHead("Transfer-Encoding: chunked\r\n", "1;"); }, true, nullptr, "e"},
      {"stream of endless empty parts", "/empty-parts", [] { return StreamHead({}); }, true,
       nullptr, "--frame\r\n\r\n"},
      {"stream, 70-character boundary over a body like it", "/boundary-over-a",
       [] {
         return "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" +
                QByteArray(70, 'a') + "\r\nConnection: close\r\n\r\n";
       },
       true, nullptr, "a"},
  };
}

std::vector<StallRow> MeasureStalls(const std::vector<HostileInput>& inputs) {
  TemporaryHome home;
  UseDefaultUrl(TemporaryHome::FileUrl(home.Write("start.jpg", MakeJpeg(ColourBlocks(320, 240)))));
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form = MakeViewer();
  // Every fetch here is driven by the probe; a timed refresh would supersede one of them.
  form->RefTimer->SetEnabled(false);
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) qWarning("the viewer's window was not exposed");

  // A stream's parts that are never shown end it within the watchdog's interval.
  display::SetRefreshInterval(form->Self(), 3000);
  TestHttpServer server;
  QThread serverThread;
  server.moveToThread(&serverThread);
  serverThread.start();

  Heartbeat heartbeat;
  std::vector<StallRow> rows;
  for (const HostileInput& input : inputs) {
    StallRow row;
    row.input = input.name;
    QElapsedTimer episode;
    episode.start();
    if (input.stream || input.rtsp) {
      form->ErrLbl->clear();
      form->ErrLbl->setToolTip({});
      // Made before the measurement: making it is the bench's work, not the viewer's.
      const QByteArray answer = input.make ? input.make() : QByteArray();
      heartbeat.Start();
      if (input.rtsp) {
        OpenRtsp(*form, input, episode);
      } else {
        FetchStream(*form, server, input, answer, episode);
      }
      heartbeat.Stop();
      row.worstStallMs = heartbeat.WorstLatenessMs();
      rows.push_back(row);
      continue;
    }
    const QString path = home.Write(input.file, input.make());
    heartbeat.Start();
    Step(
        [&] {
          form->state.CurUrl = TemporaryHome::FileUrl(path).toStdString();
          form->state.CHPrev = form->state.CHNo == 1 ? 2 : 1;  // a channel waiting for its size
          form->UIWebBrowser1DownloadComplete(CurrentDownloadOf(*form, form->state.CurUrl));
        },
        *form, episode);
    Step([&] { form->repaint(); }, *form, episode);
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right}) {
      Step([&] { QTest::keyClick(form.get(), key); }, *form, episode);
      Step([&] { form->repaint(); }, *form, episode);
      ++row.zoomSteps;
    }
    heartbeat.Stop();
    row.worstStallMs = heartbeat.WorstLatenessMs();
    row.shown = form->ErrLbl->text().isEmpty() && !form->Image1->Empty();
    rows.push_back(row);
    form->state.CHPrev = form->state.CHNo;
  }
  QMetaObject::invokeMethod(
      &server, [&] { server.Close(); }, Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  return rows;
}

QJsonDocument StallReport(const std::vector<StallRow>& rows) {
  QJsonArray stalls;
  for (const StallRow& row : rows) {
    stalls.append(QJsonObject{{"input", row.input},
                              {"worst_stall_ms", row.worstStallMs},
                              {"outcome", row.shown ? "shown" : "!"},
                              {"zoom_steps", row.zoomSteps}});
  }
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  return QJsonDocument(
      QJsonObject{{"heartbeat_ms", Heartbeat::kIntervalMs},
                  {"goal_ms", kGoalMs},
                  {"platform", QGuiApplication::platformName()},
                  {"cpus", CPU_COUNT(&cpus)},
                  {"screen", QString("%1x%2").arg(screen.width()).arg(screen.height())},
                  {"stalls", stalls}});
}
