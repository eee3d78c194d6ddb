/*
 * Compares the viewer with other video players on RTSP streams and prints the figures as one JSON
 * object. A player is a name with a function that starts it on a URL, so the same two routines
 * serve them all: one counts pictures, CPU time and memory, the other reads the clock in the
 * pictures back from the screen. Both start a fresh process, find its window, wait until pictures
 * flow, measure, and kill it. Players run one after another, sharing one camera, one launcher and
 * one frame counter, which is pointed at the new window each time. Failures are thrown up to main,
 * which then prints no JSON.
 */
#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "bench/Figures.h"
#include "bench/SpinUntil.h"
#include "bench/peer/Launcher.h"
#include "bench/rtsp/BareVideoDecode.h"
#include "bench/rtsp/ClockReader.h"
#include "bench/rtsp/RtspBenchCamera.h"
#include "bench/stream/FrameCounter.h"
#include "tests/support/ProcessStats.h"

namespace {

constexpr int kFps = 15;

// The mount is what the players are given, while the clip is decoded directly for the bare
// figures, so both must hold the same video for the two to be comparable.
struct Stream {
  QString mount;
  QString clip;  // the file the camera sends, in the clips folder
  QSize size;
};

const Stream kStreams[] = {
    {"/bench-h264-640", "bench-h264-640.h264", {640, 480}},
    {"/bench-h264-1080", "bench-h264-1080.h264", {1920, 1080}},
    {"/bench-h265-1080", "bench-h265-1080.hevc", {1920, 1080}},
};

// Bursty clock cameras (tests/support/rtsp_camera.py), 640x480 at 15 fps, after the paced one
// for comparison.
struct BurstyCamera {
  QString mount;
  QString name;
};

const BurstyCamera kBurstyCameras[] = {
    {"/clock", "H.264 paced (each picture sent as it is made)"},
    {"/clock-lumps", "H.264 in lumps of 0.5 s (a live Matroska source)"},
    {"/clock-bframes", "H.264 with 3 B-frames, each P frame sent with its B-frames"},
};

using Start = std::function<std::unique_ptr<QProcess>(const QString& url)>;

// The player's window once it opened one. The viewer starts on its built-in channel, which keeps
// the built-in size; stepping to its user channel on the same camera sizes the window from the
// video, at zoom level 4.
unsigned long WindowOf(QProcess& player, FrameCounter& counter) {
  unsigned long window = 0;
  // GStreamer's X output names its window after the program instead of giving its process.
  const QByteArray name = QFileInfo(player.program()).fileName().toUtf8();
  // Sets window as a side effect, so the enclosing function can return it once the wait succeeds.
  // The lookup by process comes first; the one by name is a fallback for gst-launch-1.0 alone.
  const auto find = [&] {
    window = counter.WindowOf(player.processId());
    if (!window && name == "gst-launch-1.0") window = counter.WindowNamed(name);
    return window != 0;
  };
  if (!SpinUntil(find, 30000))
    throw std::runtime_error(player.program().toStdString() + " opened no window");
  // The viewer is recognised by its executable's file name; under another name it would stay on
  // its built-in channel and keep that size.
  if (name == "nanomiru") {
    // The condition never holds, so this is a plain wait of 3 s, giving the viewer time to settle
    // before the click. The wait after the click lets the window take its new size before anyone
    // measures it.
    SpinUntil([] { return false; }, 3000);
    QProcess::execute("xdotool", {"mousemove", QString::number(Launcher::kViewerChannelUp.x()),
                                  QString::number(Launcher::kViewerChannelUp.y()), "click", "1"});
    SpinUntil([] { return false; }, 3000);
  }
  return window;
}

// One player's figures while it shows the stream: CPU per picture it drew, pictures drawn per
// picture sent, its peak memory.
QJsonObject Watch(const Start& start, RtspBenchCamera& camera, const QString& mount, int seconds,
                  FrameCounter& counter) {
  // If a check below throws, the QProcess destructor kills the player, so it does not linger into
  // another run.
  std::unique_ptr<QProcess> player = start(camera.Url(mount));
  const pid_t pid = player->processId();
  counter.Watch(WindowOf(*player, counter));
  // Fifteen pictures are about one second of video; with the 2 s wait that follows, they keep
  // start-up and connecting out of the figures.
  if (!SpinUntil([&] { return counter.Frames() >= kFps; }, 60000))
    throw std::runtime_error(player->program().toStdString() + " shows no pictures on " +
                             mount.toStdString() + ": " + std::to_string(counter.Frames()));
  SpinUntil([] { return false; }, 2000);
  // Measured from one of the camera's reports of what it sent to another, a second apart each.
  const auto nextReport = [&] {
    // Returns just after the camera's count changes, or after 5 s with the old count if it does
    // not.
    const qint64 before = camera.Sent(mount);
    SpinUntil([&] { return camera.Sent(mount) != before; }, 5000);
    return camera.Sent(mount);
  };
  // The first call only lines the start up with a report. Pictures sent and shown are then both
  // read right after a report, at either end, so they cover the same span: 20 further reports make
  // about 20 s, or some 300 pictures at 15 fps.
  const qint64 sent0 = nextReport();
  const qint64 shown0 = counter.Frames();
  const ProcessStats begin = ReadProcessStats(pid);
  qint64 sent1 = sent0;
  for (int second = 0; second < seconds; ++second) sent1 = nextReport();
  const double shown = double(counter.Frames() - shown0);
  const ProcessStats end = ReadProcessStats(pid);
  const double sent = double(sent1 - sent0);
  player->kill();
  player->waitForFinished(10000);
  // A CPU total of zero is taken to mean that the process has gone. The test for pictures shown
  // also guards the division below.
  if (end.cpuMs == 0 || shown == 0)
    throw std::runtime_error(player->program().toStdString() + " stopped while measured");
  // The cost is per picture shown, not sent: 3000 ms of CPU over 300 shown is 10 ms, but 20 ms if
  // the player drew just 150 of them.
  return {{"frames_sent", sent},
          {"frames_shown", shown},
          {"cpu_ms_per_frame", (end.cpuMs - begin.cpuMs) / shown},
          {"peak_rss_mb", end.peakRssMb}};
}

// The delays from a picture's making to its showing, read from the clock in the pictures of
// mount, sorted.
std::vector<double> Delays(const Start& start, RtspBenchCamera& camera, const QString& mount,
                           QPoint origin, QSize shown, int seconds, FrameCounter& counter) {
  std::unique_ptr<QProcess> player = start(camera.Url(mount));
  const unsigned long window = WindowOf(*player, counter);
  counter.Watch(window);
  // Reading starts only once pictures are being drawn, and after a further 3 s, so delays from
  // start-up do not enter the result.
  if (!SpinUntil([&] { return counter.Frames() >= kFps; }, 60000))
    throw std::runtime_error(player->program().toStdString() + " shows no clock");
  SpinUntil([] { return false; }, 3000);
  ClockReader reader;
  std::vector<double> delays = reader.Delays(window, origin, shown, seconds);
  player->kill();
  player->waitForFinished(10000);
  if (delays.empty()) throw std::runtime_error("no clock read back from the screen");
  // Callers pass the list straight on to Percentile, in this ascending order.
  std::sort(delays.begin(), delays.end());
  return delays;
}

// The viewer's runs as one: CPU per frame over all frames shown, frames summed, the highest
// peak memory.
QJsonObject Combined(const QJsonArray& runs) {
  double sent = 0;
  double shown = 0;
  double cpuMs = 0;
  double peak = 0;
  for (const QJsonValue& run : runs) {
    const QJsonObject figures = run.toObject();
    sent += figures["frames_sent"].toDouble();
    shown += figures["frames_shown"].toDouble();
    // Turns each average back into total CPU time, so that runs weigh by their pictures: 300 at 10
    // ms and 100 at 20 ms give 5000 / 400 = 12.5 ms, not 15. The divisor is not zero, because
    // Watch throws on a run that showed nothing.
    cpuMs += figures["cpu_ms_per_frame"].toDouble() * figures["frames_shown"].toDouble();
    peak = std::max(peak, figures["peak_rss_mb"].toDouble());
  }
  return {{"frames_sent", sent},
          {"frames_shown", shown},
          {"cpu_ms_per_frame", cpuMs / shown},
          {"peak_rss_mb", peak}};
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Shows RTSP cameras (H.264 640x480, H.264 and H.265 1920x1080, 15 fps) from a loopback "
      "server in the viewer (zoom level 4, half size), mpv, ffplay and gst-launch at the same "
      "size, one after another, measures their glass-to-glass latency on a camera that draws a "
      "clock into its pictures, their frames shown and latency on bursty cameras that draw it "
      "too, and prints the figures as JSON. The viewer takes its turn before "
      "each player, so that a change in the machine's load weighs on both alike; its figures "
      "are those runs together.");
  parser.addHelpOption();
  const QCommandLineOption viewerOption("viewer", "The viewer's executable.", "path");
  const QCommandLineOption workOption("work", "An empty folder to work in.", "path");
  const QCommandLineOption clipsOption("clips", "Where the camera's clips are kept.", "path");
  const QCommandLineOption secondsOption("seconds", "Seconds measured per player.", "s", "20");
  const QCommandLineOption partsOption(
      "parts",
      "What to measure: streams (CPU, frames and memory on the steady cameras), latency (on "
      "the paced clock camera), bursty (frames and latency on the bursty clock cameras).",
      "list", "streams,latency");
  parser.addOptions({viewerOption, workOption, clipsOption, secondsOption, partsOption});
  parser.process(app);
  // Text that is not a number converts to 0 and so also ends up as 5.
  const int seconds = std::max(5, parser.value(secondsOption).toInt());
  const QStringList parts = parser.value(partsOption).split(',');

  try {
    const QString clips = parser.value(clipsOption);
    RtspBenchCamera camera(clips);
    Launcher launcher(parser.value(workOption), parser.value(viewerOption), {});
    FrameCounter counter;
    // The size is captured by value because the functions outlive this call; the launcher is
    // captured by reference and must outlive them. The viewer has to stay first in the list, since
    // the streams part takes it from the front. It gets the URL for both its channels and no size,
    // as its window follows from the video and the zoom level.
    const auto players = [&](QSize shown) {
      return std::vector<std::pair<QString, Start>>{
          {"viewer", [&](const QString& url) { return launcher.Viewer(url, url, 30); }},
          {"mpv", [&, shown](const QString& url) { return launcher.Mpv(url, shown); }},
          {"ffplay", [&, shown](const QString& url) { return launcher.Ffplay(url, shown); }},
          {"gst", [&, shown](const QString& url) { return launcher.GstLaunch(url, shown); }}};
    };
    QJsonArray streams;
    for (const Stream& stream : kStreams) {
      // A part not asked for still appears in the output, as an empty list or object.
      if (!parts.contains("streams")) break;
      const QSize shown = stream.size / 2;
      QJsonObject row{
          {"mount", stream.mount},
          {"width", stream.size.width()},
          {"height", stream.size.height()},
          {"fps", kFps},
          {"bare_decode_ms", BareVideoDecodeMs(clips + "/" + stream.clip)},
          {"paced_decode_ms", BareVideoDecodeMs(clips + "/" + stream.clip,
                                                std::chrono::microseconds(1'000'000 / kFps))}};
      QJsonArray viewerRuns;
      QJsonArray load{LoadAverage()};
      const auto all = players(shown);
      // The order of runs is viewer, mpv, viewer, ffplay, viewer, gst. The viewer thus has three
      // runs to combine, and the load list four entries: one before the first pair and one after
      // each.
      for (const auto& [name, start] : all) {
        if (name == "viewer") continue;
        viewerRuns.append(Watch(all.front().second, camera, stream.mount, seconds, counter));
        row[name] = Watch(start, camera, stream.mount, seconds, counter);
        load.append(LoadAverage());
      }
      row["viewer"] = Combined(viewerRuns);
      row["viewer_runs"] = viewerRuns;
      row["load_average"] = load;
      streams.append(row);
    }
    QJsonObject latency;
    // Half of the clock cameras' 640x480, the size the viewer shows them at on zoom level 4.
    const QSize clockShown(320, 240);
    for (const auto& [name, start] : players(clockShown)) {
      if (!parts.contains("latency")) break;
      // The clock is looked for at the picture's corner inside the window: an offset for the
      // viewer, (0, 0) for the other players.
      const std::vector<double> delays =
          Delays(start, camera, "/clock", name == "viewer" ? Launcher::kViewerPicture : QPoint(),
                 clockShown, seconds, counter);
      latency[name] = Percentile(delays, 0.5);
    }
    // Each player shows a bursty camera twice: once counting the frames it draws, once reading
    // the clock back from its window.
    QJsonArray bursty;
    for (const BurstyCamera& source : kBurstyCameras) {
      if (!parts.contains("bursty")) break;
      QJsonObject row{{"mount", source.mount}, {"name", source.name}, {"fps", kFps}};
      QJsonArray load{LoadAverage()};
      for (const auto& [name, start] : players(clockShown)) {
        // Counting comes first, in a process of its own, so the CPU figures are taken while no
        // clock is being read. Here the viewer runs once like the others, with nothing to combine.
        QJsonObject figures = Watch(start, camera, source.mount, seconds, counter);
        const std::vector<double> delays = Delays(
            start, camera, source.mount, name == "viewer" ? Launcher::kViewerPicture : QPoint(),
            clockShown, seconds, counter);
        figures["latency_ms"] = QJsonObject{{"median", Percentile(delays, 0.5)},
                                            {"p10", Percentile(delays, 0.1)},
                                            {"p90", Percentile(delays, 0.9)}};
        row[name] = figures;
        load.append(LoadAverage());
      }
      row["load_average"] = load;
      bursty.append(row);
    }
    // Printed in one piece at the very end, so standard output holds either the complete JSON or
    // nothing.
    std::printf("%s\n",
                QJsonDocument(
                    QJsonObject{{"streams", streams}, {"latency_ms", latency}, {"bursty", bursty}})
                    .toJson(QJsonDocument::Indented)
                    .constData());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nanomiru-rtspbench: %s\n", error.what());
    return 1;
  }
}
