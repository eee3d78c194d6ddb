#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "bench/BareDecode.h"
#include "bench/SpinUntil.h"
#include "bench/peer/Launcher.h"
#include "bench/stream/FrameCounter.h"
#include "bench/stream/PatternFrames.h"
#include "bench/stream/StreamCamera.h"
#include "tests/support/ProcessStats.h"

namespace {

constexpr int kFps = 15;
constexpr int kDistinctFrames = 150;  // ten seconds of the pattern, looped
// The viewer's zoom level 4 shows a picture at half its size; the others get that window.
constexpr int kShownDenominator = 2;

// The floor: a bare libjpeg decode of each frame at the scale it is shown at, averaged.
double BareScaledDecodeMs(const std::vector<QByteArray>& frames) {
  std::vector<unsigned char> pixels;
  // Untimed, and its result is ignored: the timed rounds decode the same frames and throw when one
  // is refused.
  for (const QByteArray& frame : frames) BareDecode(frame, pixels, kShownDenominator);  // warm
  QElapsedTimer clock;
  clock.start();
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    for (const QByteArray& frame : frames) {
      if (!BareDecode(frame, pixels, kShownDenominator)) {
        throw std::runtime_error("libjpeg refused a pattern frame");
      }
    }
  }
  // Nanoseconds to milliseconds, then per decode: 5 rounds of 150 frames are 750 decodes, so 1500
  // ms in all gives 2 ms.
  return clock.nsecsElapsed() / 1e6 / (kRounds * double(frames.size()));
}

// One player's figures while it shows the stream: CPU per frame it drew, frames drawn per
// frame sent, and its peak memory.
QJsonObject Watch(const std::function<std::unique_ptr<QProcess>(const QString&)>& start,
                  const std::vector<QByteArray>& frames, int seconds, FrameCounter& counter) {
  // A new camera for each player, so all of them start on the first frame. Declared before the
  // player, it outlives it.
  StreamCamera camera(frames, kFps);
  std::unique_ptr<QProcess> player = start(camera.Url());
  const pid_t pid = player->processId();
  unsigned long window = 0;
  if (!SpinUntil([&] { return (window = counter.WindowOf(pid)) != 0; }, 30000)) {
    throw std::runtime_error(player->program().toStdString() + " opened no window");
  }
  // The viewer starts on its built-in channel, which keeps the built-in size; stepping to its
  // user channel on the same camera sizes the window from the stream, at zoom level 4.
  if (QFileInfo(player->program()).fileName() == "nanomiru") {
    // A condition that never holds makes this a wait of the full time. A plain sleep would not do:
    // the camera and the frame counter live in this thread and need its event loop.
    SpinUntil([] { return false; }, 3000);
    // These are screen coordinates, not relative to the window, so the click relies on where the
    // viewer's window stands.
    QProcess::execute("xdotool", {"mousemove", QString::number(Launcher::kViewerChannelUp.x()),
                                  QString::number(Launcher::kViewerChannelUp.y()), "click", "1"});
    SpinUntil([] { return false; }, 3000);
  }
  // Only now, after any channel change, so that start-up drawings are left out. This also sets the
  // shared counter back to 0 for this player.
  counter.Watch(window);
  // Playing: it draws frame after frame; then a moment to settle.
  if (!SpinUntil([&] { return counter.Frames() >= kFps; }, 30000)) {
    throw std::runtime_error(player->program().toStdString() + " shows no frames");
  }
  SpinUntil([] { return false; }, 2000);
  // CPU is read before the two counts here and again at the end, so both cover spans of nearly the
  // same length.
  const ProcessStats begin = ReadProcessStats(pid);
  const qint64 sent0 = camera.FramesSent();
  const qint64 shown0 = counter.Frames();
  SpinUntil([] { return false; }, seconds * 1000LL);
  const ProcessStats end = ReadProcessStats(pid);
  const double sent = double(camera.FramesSent() - sent0);
  const double shown = double(counter.Frames() - shown0);
  // Killed only after the last reading, since a process that is gone has no figures left. Waiting
  // for its end keeps it from taking CPU from the next player.
  player->kill();
  player->waitForFinished(10000);
  // No CPU time at the end is taken as a process that has died, and no frames would make the
  // divisions below divide by zero.
  if (end.cpuMs == 0 || shown == 0) {
    throw std::runtime_error(player->program().toStdString() + " stopped while measured");
  }
  // With 300 frames drawn in 20 s and 3000 ms of CPU, a frame costs 10 ms. The divisor is frames
  // drawn, not sent, so a player that drops frames does not look cheaper for it. Peak memory is no
  // difference: it includes start-up.
  return {{"frames_sent", sent},
          {"frames_shown", shown},
          {"cpu_ms_per_frame", (end.cpuMs - begin.cpuMs) / shown},
          {"switches_per_frame", double(end.voluntarySwitches - begin.voluntarySwitches) / shown},
          {"peak_rss_mb", end.peakRssMb}};
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Shows a loopback MJPEG stream of ffmpeg's test pattern at 15 fps in the viewer (zoom "
      "level 4, half size), in mpv and in ffplay at the same window size, one after another, "
      "and prints their figures as JSON.");
  parser.addHelpOption();
  const QCommandLineOption viewerOption("viewer", "The viewer's executable.", "path");
  const QCommandLineOption workOption("work", "An empty folder to work in.", "path");
  const QCommandLineOption secondsOption("seconds", "Seconds measured per player.", "s", "20");
  parser.addOptions({viewerOption, workOption, secondsOption});
  parser.process(app);
  const int seconds = std::max(5, parser.value(secondsOption).toInt());

  try {
    Launcher launcher(parser.value(workOption), parser.value(viewerOption), {});
    FrameCounter counter;
    QJsonArray streams;
    for (const QSize size : {QSize(640, 480), QSize(1280, 720)}) {
      const QString folder =
          QStringLiteral("%1/frames-%2").arg(parser.value(workOption)).arg(size.width());
      QDir().mkpath(folder);
      const std::vector<QByteArray> frames = PatternFrames(size, kFps, kDistinctFrames, folder);
      const QSize shown = size / kShownDenominator;
      double bytes = 0;
      for (const QByteArray& frame : frames) bytes += frame.size();
      QJsonObject stream{
          {"width", size.width()},
          {"height", size.height()},
          {"shown_width", shown.width()},
          {"shown_height", shown.height()},
          {"fps", kFps},
          {"frame_bytes", bytes / frames.size()},
          {"bare_decode_ms", BareScaledDecodeMs(frames)},
          {"paced_decode_ms", PacedBareDecodeMs(frames, kShownDenominator,
                                                std::chrono::microseconds(1'000'000 / kFps))}};
      stream["viewer"] = Watch([&](const QString& url) { return launcher.Viewer(url, url, 30); },
                               frames, seconds, counter);
      stream["mpv"] = Watch([&](const QString& url) { return launcher.Mpv(url, shown); }, frames,
                            seconds, counter);
      stream["ffplay"] = Watch([&](const QString& url) { return launcher.Ffplay(url, shown); },
                               frames, seconds, counter);
      streams.append(stream);
    }
    std::printf("%s\n", QJsonDocument(QJsonObject{{"streams", streams}})
                            .toJson(QJsonDocument::Indented)
                            .constData());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nanomiru-streambench: %s\n", error.what());
    return 1;
  }
}
