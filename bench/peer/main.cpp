#include <QCommandLineParser>
#include <QElapsedTimer>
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

#include "bench/BareDecode.h"
#include "bench/BenchPictures.h"
#include "bench/Figures.h"
#include "bench/SpinUntil.h"
#include "bench/peer/Launcher.h"
#include "bench/peer/PeerCamera.h"
#include "bench/peer/ScreenProbe.h"
#include "tests/support/ProcessStats.h"

namespace {

// The refresh interval of the viewer's built-in channel, which the idle viewer is left on.
constexpr int kBuiltInSeconds = 30;

// Kills rather than asks, then waits up to 10 s so that the program is gone before the next step
// uses the screen. A null pointer is accepted, and the caller's pointer is null afterwards.
void Stop(std::unique_ptr<QProcess>& process) {
  if (!process) return;
  process->kill();
  process->waitForFinished(10000);
  process.reset();
}

// Milliseconds from starting a program to its picture's marker on screen, and its peak RSS
// then; medians of runs.
QJsonObject FirstPicture(const std::function<std::unique_ptr<QProcess>()>& start, QPoint middle,
                         int runs) {
  std::vector<double> times, peaks;
  for (int run = 0; run < runs; ++run) {
    // The screen must be clear first: a marker left from the previous program would end the wait
    // below at once and give a time near zero.
    if (!SpinUntil([&] { return !ShowsMarker(middle); }, 10000)) {
      throw std::runtime_error("the marker stays on screen from the run before");
    }
    // Started before the launch, so creating the process is part of the time.
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> process = start();
    if (!SpinUntil([&] { return ShowsMarker(middle); }, 30000)) {
      throw std::runtime_error("no picture on screen after 30 s");
    }
    // The time is taken before the process figures are read, so reading them does not lengthen it.
    times.push_back(clock.nsecsElapsed() / 1e6);
    // Must come before Stop, as it needs the process alive.
    peaks.push_back(ReadProcessStats(process->processId()).peakRssMb);
    Stop(process);
  }
  return {{"ms", Median(times)}, {"peak_rss_mb", Median(peaks)}};
}

// One client's figures over a steady run, sampled as its requests arrive. Its first request
// is its first load (the viewer's navigation to its channel, feh's start); refresh n is request
// n + 1, handled by the time request n + 2 arrives.
struct SteadyRun {
  // Arrival of request 2 starts the count, which leaves the first load out. Refresh 10 is request
  // 11, so its memory is read when request 12 arrives.
  static constexpr int kFirstCounted = 2;
  static constexpr int kTenthHandled = 12;

  // With 14 refreshes last is 16: counting runs from the arrival of request 2 to that of request
  // 16, which covers requests 2 to 15.
  explicit SteadyRun(int refreshes) : last(kFirstCounted + refreshes) {}

  int last;  // request at which counting ends
  // Filled in once the program is started, and needed by the time request 2 arrives, the first one
  // that takes a sample.
  pid_t pid = 0;
  ProcessStats start, atTenth, end;
  bool done = false;

  void OnRequest(int request) {
    if (request == kFirstCounted) start = ReadProcessStats(pid);
    if (request == kTenthHandled) atTenth = ReadProcessStats(pid);
    // Tested for equality, so requests that come later, while the other client is still finishing,
    // leave the end figures as they are.
    if (request == last) {
      end = ReadProcessStats(pid);
      done = true;
    }
  }

  // Meaningful only once done is set. CPU time is the difference of two running totals: 100 ms at
  // the start and 380 ms at the end over 14 refreshes give 20 ms each. Growth is counted from the
  // tenth refresh, so memory taken while warming up is not mistaken for a leak.
  QJsonObject Result() const {
    const int refreshes = last - kFirstCounted;
    return {{"refreshes", refreshes},
            {"cpu_ms_per_refresh", (end.cpuMs - start.cpuMs) / refreshes},
            {"peak_rss_mb", end.peakRssMb},
            {"rss_at_tenth_mb", atTenth.rssMb},
            {"rss_at_last_mb", end.rssMb},
            {"rss_growth_mb", end.rssMb - atTenth.rssMb},
            {"uss_at_last_mb", end.ussMb},
            {"anonymous_at_last_mb", end.anonymousMb}};
  }
};

// A bare libjpeg decode of each of camera's pictures at 1/denominator, averaged: at the DCT
// scale the viewer shows them at (level 4, half size) the floor of a changed refresh, whole the
// measure of an unchanged one.
double BareDecodeMs(const PeerCamera& camera, int denominator) {
  constexpr int kRounds = 5;
  std::vector<unsigned char> pixels;
  // One untimed pass, so that first-time costs stay out of the average.
  for (const QByteArray& frame : camera.Frames()) BareDecode(frame, pixels, denominator);  // warm
  QElapsedTimer clock;
  clock.start();
  for (int round = 0; round < kRounds; ++round) {
    for (const QByteArray& frame : camera.Frames()) BareDecode(frame, pixels, denominator);
  }
  // Elapsed time, not CPU time, over all decodes: 10 frames in 5 rounds divide by 50.
  return clock.nsecsElapsed() / 1e6 / (kRounds * double(camera.Frames().size()));
}

// The floor of an idle refresh, from a program of its own started now at camera's path and read
// once it is done: wakes of a Qt timer every interval seconds, each making one bare libcurl
// exchange answered 304. A process of its own, because this one polls its event loop without
// rest and would measure a wake from warm caches.
class WakeFloor {
 public:
  WakeFloor(const QString& program, PeerCamera& camera, const QString& path, int interval,
            int wakes)
      : timeoutMs_((qint64(interval) * wakes + 60) * 1000) {
    camera.Still(path);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, {"--url", camera.Url(path), "--seconds", QString::number(interval),
                             "--wakes", QString::number(wakes)});
    if (!process_.waitForStarted(10000))
      throw std::runtime_error("cannot start " + program.toStdString());
  }

  // Its figures, once it is done; the camera keeps answering meanwhile.
  QJsonObject Result() {
    if (!SpinUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs_)) {
      process_.kill();
      process_.waitForFinished(10000);
      throw std::runtime_error("the wake floor did not finish");
    }
    const QJsonObject result = QJsonDocument::fromJson(process_.readAllStandardOutput()).object();
    if (process_.exitCode() != 0 || result.isEmpty())
      throw std::runtime_error("the wake floor failed");
    return result;
  }

 private:
  qint64 timeoutMs_;
  QProcess process_;
};

// The viewer (on a user channel refreshed every interval seconds) and feh side by side against
// camera, each on its own path under prefix, for refreshes refreshes.
QJsonObject SteadyRefreshes(PeerCamera& camera, const QString& prefix, Launcher& launcher,
                            const QString& firstUrl, int refreshes, int interval) {
  SteadyRun viewerRun(refreshes);
  SteadyRun fehRun(refreshes);
  const QString viewerPath = prefix + "/viewer/cam.jpg";
  const QString fehPath = prefix + "/feh/cam.jpg";
  camera.Changing(viewerPath, [&](int n) { viewerRun.OnRequest(n); });
  camera.Changing(fehPath, [&](int n) { fehRun.OnRequest(n); });
  auto viewer = launcher.Viewer(firstUrl, camera.Url(viewerPath), interval);
  viewerRun.pid = viewer->processId();
  if (!SpinUntil([] { return ShowsMarker(Launcher::kViewerFirstMiddle); }, 30000)) {
    throw std::runtime_error("the viewer showed no first picture");
  }
  QProcess::execute("xdotool", {"mousemove", QString::number(Launcher::kViewerChannelUp.x()),
                                QString::number(Launcher::kViewerChannelUp.y()), "click", "1"});
  auto feh = launcher.Feh(camera.Url(fehPath), interval);
  fehRun.pid = feh->processId();
  const qint64 runMs = qint64(refreshes + 6) * interval * 1000;
  const bool finished = SpinUntil([&] { return viewerRun.done && fehRun.done; }, runMs);
  const bool viewerShown = ShowsMarker(Launcher::kViewerChannelMiddle);
  Stop(viewer);
  Stop(feh);
  if (!finished) {
    throw std::runtime_error(
        QStringLiteral("the steady run did not finish: viewer %1, feh %2 requests")
            .arg(camera.Requests(viewerPath))
            .arg(camera.Requests(fehPath))
            .toStdString());
  }
  if (!viewerShown) throw std::runtime_error("the viewer did not show its channel's picture");
  return {{"viewer", viewerRun.Result()},
          {"feh", fehRun.Result()},
          {"picture_bytes", camera.AverageBytes()},
          {"bare_half_decode_ms", BareDecodeMs(camera, 2)},
          {"paced_half_decode_ms",
           PacedBareDecodeMs(camera.Frames(), 2, std::chrono::seconds(interval))}};
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Runs the viewer and feh side by side on the X display against one loopback camera, "
      "and prints their figures as JSON.");
  parser.addHelpOption();
  const QCommandLineOption viewerOption("viewer", "The viewer's executable.", "path");
  const QCommandLineOption minimalOption("minimal", "The minimal Qt program.", "path");
  const QCommandLineOption workOption("work", "An empty folder to work in.", "path");
  const QCommandLineOption refreshesOption("refreshes", "Refreshes counted.", "n", "14");
  const QCommandLineOption intervalOption("interval", "Seconds between refreshes.", "s", "5");
  const QCommandLineOption runsOption("runs", "Start-ups timed per program.", "n", "5");
  const QCommandLineOption idleOption("idle", "Seconds the idle viewer is watched.", "s", "60");
  const QCommandLineOption partsOption(
      "parts", "The parts run, of first (start-up), steady (refreshes) and idle.", "list",
      "first,steady,idle");
  const QCommandLineOption wakeFloorOption(
      "wakefloor", "The idle refresh's floor program.", "path",
      QCoreApplication::applicationDirPath() + "/nanomiru-wakefloor");
  parser.addOptions({viewerOption, minimalOption, workOption, refreshesOption, intervalOption,
                     runsOption, idleOption, partsOption, wakeFloorOption});
  parser.process(app);
  const int refreshes = std::max(12, parser.value(refreshesOption).toInt());
  const int interval = std::max(1, parser.value(intervalOption).toInt());
  const int runs = std::max(1, parser.value(runsOption).toInt());
  const int idleSeconds = std::max(1, parser.value(idleOption).toInt());
  const QStringList parts = parser.value(partsOption).split(',');

  try {
    PeerCamera camera(kTypicalNoise);
    Launcher launcher(parser.value(workOption), parser.value(viewerOption),
                      parser.value(minimalOption));
    QJsonObject result{{"picture_bytes", camera.AverageBytes()}};

    // Start-up: process start to the first picture on screen.
    camera.Changing("/first/cam.jpg");
    const QString firstUrl = camera.Url("/first/cam.jpg");
    if (parts.contains("first")) {
      QJsonObject first;
      first["viewer"] = FirstPicture([&] { return launcher.Viewer(firstUrl); },
                                     Launcher::kViewerFirstMiddle, runs);
      first["minimal_qt"] =
          FirstPicture([&] { return launcher.Minimal(firstUrl); }, Launcher::kMinimalMiddle, runs);
      first["feh"] =
          FirstPicture([&] { return launcher.Feh(firstUrl, 3600); }, Launcher::kFehMiddle, runs);
      result["first_picture_ms"] = first;
    }

    // Steady refreshes, side by side, on a typical camera and on a noisy one.
    if (parts.contains("steady")) {
      const QJsonObject typical =
          SteadyRefreshes(camera, "/typical", launcher, firstUrl, refreshes, interval);
      result["viewer"] = typical["viewer"];
      result["feh"] = typical["feh"];
      result["bare_half_decode_ms"] = typical["bare_half_decode_ms"];
      result["paced_half_decode_ms"] = typical["paced_half_decode_ms"];
      PeerCamera noisyCamera(kNoisyNoise);
      result["noisy"] =
          SteadyRefreshes(noisyCamera, "/noisy", launcher, firstUrl, refreshes, interval);
    }

    // Idle: the built-in channel (30 s) on a picture that does not change.
    if (parts.contains("idle")) {
      camera.Still("/idle/cam.jpg");
      auto idle = launcher.Viewer(camera.Url("/idle/cam.jpg"));
      if (!SpinUntil([] { return ShowsMarker(Launcher::kViewerFirstMiddle); }, 30000)) {
        throw std::runtime_error("the idle viewer showed no picture");
      }
      SpinUntil([] { return false; }, 2000);
      const ProcessStats idleStart = ReadProcessStats(idle->processId());
      const int idleRequests = camera.Requests("/idle/cam.jpg");
      // It sleeps through the same watch, on a path of its own so the viewer's count stays.
      WakeFloor floor(parser.value(wakeFloorOption), camera, "/floor/cam.jpg", kBuiltInSeconds,
                      std::max(1, idleSeconds / kBuiltInSeconds));
      SpinUntil([] { return false; }, idleSeconds * 1000LL);
      const ProcessStats idleEnd = ReadProcessStats(idle->processId());
      Stop(idle);
      result["idle"] = QJsonObject{
          {"seconds", idleSeconds},
          {"cpu_ms", idleEnd.cpuMs - idleStart.cpuMs},
          {"voluntary_switches", double(idleEnd.voluntarySwitches - idleStart.voluntarySwitches)},
          {"requests", camera.Requests("/idle/cam.jpg") - idleRequests},
          {"bare_full_decode_ms", BareDecodeMs(camera, 1)},
          {"floor", floor.Result()}};
    }

    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nanomiru-peerbench: %s\n", error.what());
    return 1;
  }
}
