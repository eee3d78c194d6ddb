#include <sched.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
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
#include "bench/rtsp/BareVideoDecode.h"
#include "bench/rtsp/ClockReader.h"
#include "bench/rtsp/RtspBenchCamera.h"
#include "bench/stream/FrameCounter.h"
#include "bench/stream/PatternFrames.h"
#include "bench/stream/StreamCamera.h"
#include "bench/wall/ConcurrentFloor.h"
#include "bench/wall/WallScreen.h"
#include "tests/support/ProcessStats.h"

namespace {

constexpr int kFps = 15;
constexpr int kPatternFrames = 150;  // ten seconds of the MJPEG pattern, looped
constexpr int kStillSeconds = 5;
// The viewer's frame and toolbar around the picture (display/Zoom).
constexpr QSize kViewerExtra{6, 17};
// Where the viewer opens its first window.
constexpr QPoint kFirstPlace{197, 112};
constexpr int kGap = 4;
constexpr int kLatencyWindows = 3;
constexpr int kLatencySeconds = 6;
const QString kRtspMount = "/bench-h264-640";

// The calling thread kept to cpus while it lives, so that the programs it starts run there.
class OnCpus {
 public:
  explicit OnCpus(const std::vector<int>& cpus) {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  ~OnCpus() { sched_setaffinity(0, sizeof before_, &before_); }
  OnCpus(const OnCpus&) = delete;
  OnCpus& operator=(const OnCpus&) = delete;

 private:
  cpu_set_t before_;
};

// One kind of camera on a wall of windows: what every window shows and how the camera counts
// what it sent.
struct Wall {
  QString name;
  int windows = 16;
  QSize natural;     // the camera's pictures
  int level = 4;     // the viewer's zoom level: half size
  int seconds = 20;  // measured
  int refreshSeconds = 30;
  QString startUrl;         // the viewer's built-in channel before its first window steps up
  QString url;              // every window's camera
  QString clockUrl;         // when set, a channel above url whose pictures carry a clock
  int framesBefore = kFps;  // frames every window shows before the measure starts
  // Pictures the camera sent to each window so far, once the camera has said so anew.
  std::function<double()> sentPerWindow;
  QSize Shown() const { return natural / 2; }
  QSize ViewerOuter() const { return Shown() + kViewerExtra; }
};

// The places of the wall's windows, outer frames: the first where the viewer opens its own, the
// others in rows across the screen around it.
std::vector<QRect> WallPlaces(const Wall& wall) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QSize outer = wall.ViewerOuter();
  const QRect first(kFirstPlace, outer);
  std::vector<QRect> places{first};
  for (int y = 0; y + outer.height() <= screen.height(); y += outer.height() + kGap) {
    for (int x = 0; x + outer.width() <= screen.width(); x += outer.width() + kGap) {
      const QRect place(QPoint(x, y), outer);
      if (int(places.size()) < wall.windows &&
          !place.adjusted(-kGap, -kGap, kGap, kGap).intersects(first)) {
        places.push_back(place);
      }
    }
  }
  if (int(places.size()) < wall.windows)
    throw std::runtime_error("the screen holds no wall of " + std::to_string(wall.windows) +
                             " windows of " + wall.name.toStdString());
  return places;
}

// The settings file that brings the wall back: the camera in slot 2 (and the clock in slot 3),
// and every window beyond the first remembered on it at its place.
QByteArray WallSettings(const Wall& wall, const std::vector<QRect>& places, int windows) {
  QByteArray text = "[Channel]\nURL2=" + wall.url.toUtf8() +
                    "\nTime2=" + QByteArray::number(wall.refreshSeconds) + "\n";
  if (!wall.clockUrl.isEmpty()) text += "URL3=" + wall.clockUrl.toUtf8() + "\nTime3=30\n";
  text += "[Windows]\n";
  for (int i = 1; i < windows; ++i) {
    const QRect& place = places[i];
    text += QStringLiteral("Window%1=%2 %3 %4 %5 %6 1 %7\n")
                .arg(i)
                .arg(place.x())
                .arg(place.y())
                .arg(place.width())
                .arg(place.height())
                .arg(wall.level)
                .arg(wall.url)
                .toUtf8();
  }
  return text;
}

// CPU, frames and memory of the programs showing a wall, over its measured seconds.
QJsonObject Measure(const Wall& wall, const std::vector<pid_t>& pids,
                    const std::vector<unsigned long>& windows, FrameCounter& counter) {
  counter.WatchAll(windows);
  const auto slowest = [&] {
    qint64 least = -1;
    for (const unsigned long window : windows) {
      const qint64 frames = counter.Frames(window);
      if (least < 0 || frames < least) least = frames;
    }
    return least;
  };
  if (!SpinUntil([&] { return slowest() >= wall.framesBefore; }, 90000))
    throw std::runtime_error(wall.name.toStdString() + ": a window shows only " +
                             std::to_string(slowest()) + " frames");
  SpinUntil([] { return false; }, 2000);
  const auto cpuMs = [&] {
    double total = 0;
    for (const pid_t pid : pids) total += ReadProcessStats(pid).cpuMs;
    return total;
  };
  const double sent0 = wall.sentPerWindow();
  const double cpu0 = cpuMs();
  std::vector<qint64> shown0;
  for (const unsigned long window : windows) shown0.push_back(counter.Frames(window));
  SpinUntil([] { return false; }, wall.seconds * 1000LL);
  const double sent = wall.sentPerWindow() - sent0;
  const double cpu = cpuMs() - cpu0;
  double pss = 0;
  double uss = 0;
  for (const pid_t pid : pids) {
    const ProcessStats stats = ReadProcessStats(pid);
    pss += stats.pssMb;
    uss += stats.ussMb;
  }
  QJsonArray perWindow;
  double shown = 0;
  double least = 1e9;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const double frames = double(counter.Frames(windows[i]) - shown0[i]);
    shown += frames;
    perWindow.append(frames / sent);
    least = std::min(least, frames / sent);
  }
  if (shown == 0 || sent <= 0)
    throw std::runtime_error(wall.name.toStdString() + ": nothing shown");
  return {{"windows", int(windows.size())},
          {"processes", int(pids.size())},
          {"seconds", wall.seconds},
          {"frames_sent_per_window", sent},
          {"frames_shown", shown},
          {"cpu_ms_per_frame", cpu / shown},
          {"cpu_share", cpu / (wall.seconds * 1000.0)},
          {"shown_per_sent", perWindow},
          {"shown_per_sent_least", least},
          {"pss_mb", pss},
          {"uss_mb", uss},
          {"load_average", LoadAverage()}};
}

// The viewer's windows once count of them show wall's camera at its level: the first stepped up
// from the built-in channel to the camera, the others restored there by the settings file.
std::vector<unsigned long> ViewerWall(const Wall& wall, pid_t pid, int count, FrameCounter& counter,
                                      WallScreen& screen) {
  std::vector<unsigned long> windows;
  if (!SpinUntil([&] { return int((windows = counter.WindowsOf(pid)).size()) >= count; }, 60000))
    throw std::runtime_error(wall.name.toStdString() + ": the viewer opened " +
                             std::to_string(windows.size()) + " of " + std::to_string(count) +
                             " windows");
  SpinUntil([] { return false; }, 2000);
  const auto first = std::min_element(windows.begin(), windows.end(), [&](auto a, auto b) {
    return (screen.Place(a).topLeft() - kFirstPlace).manhattanLength() <
           (screen.Place(b).topLeft() - kFirstPlace).manhattanLength();
  });
  const QSize builtIn = screen.Place(*first).size();
  screen.Press(*first, "Up");
  const auto sized = [&] {
    return std::all_of(windows.begin(), windows.end(), [&](unsigned long window) {
      return screen.Place(window).size() == wall.ViewerOuter();
    });
  };
  // A key that came before the window took the keyboard is pressed again.
  if (!SpinUntil(sized, 5000) && screen.Place(*first).size() == builtIn) screen.Press(*first, "Up");
  if (!SpinUntil(sized, 30000)) {
    QString sizes;
    for (const unsigned long window : windows) {
      const QRect place = screen.Place(window);
      sizes += QStringLiteral(" %1x%2").arg(place.width()).arg(place.height());
    }
    throw std::runtime_error(QStringLiteral("%1: the windows are not at level %2:%3")
                                 .arg(wall.name)
                                 .arg(wall.level)
                                 .arg(sizes)
                                 .toStdString());
  }
  return windows;
}

// The viewer with the wall's windows: its figures, then the key presses' resizes while all run,
// then, where the wall has a clock, the latency in a few windows stepped up to it.
QJsonObject ViewerOnWall(const Wall& wall, Launcher& launcher, const std::vector<int>& cpus,
                         FrameCounter& counter, WallScreen& screen) {
  const std::vector<QRect> places = WallPlaces(wall);
  std::unique_ptr<QProcess> viewer;
  {
    OnCpus on(cpus);
    viewer = launcher.ViewerWithSettings(wall.startUrl, WallSettings(wall, places, wall.windows));
  }
  const std::vector<unsigned long> windows =
      ViewerWall(wall, viewer->processId(), wall.windows, counter, screen);
  QJsonObject figures = Measure(wall, {pid_t(viewer->processId())}, windows, counter);
  QJsonArray resizes;
  double worst = 0;
  for (const unsigned long window : windows) {
    for (const char* key : {"Right", "Left"}) {
      const double ms = screen.PressToResizeMs(window, key, 2000);
      resizes.append(ms);
      worst = ms < 0 ? 2000 : std::max(worst, ms);
      SpinUntil([] { return false; }, 300);
    }
  }
  figures["resize_ms"] = resizes;
  figures["resize_ms_worst"] = worst;
  if (!wall.clockUrl.isEmpty()) {
    const std::vector<unsigned long> clocks(windows.end() - kLatencyWindows, windows.end());
    for (const unsigned long window : clocks) screen.Press(window, "Up");
    SpinUntil([] { return false; }, 4000);
    ClockReader reader;
    QJsonArray latency;
    for (const unsigned long window : clocks) {
      const std::vector<double> delays =
          reader.Delays(window, Launcher::kViewerPicture, wall.Shown(), kLatencySeconds);
      if (delays.empty()) throw std::runtime_error("no clock read back from the screen");
      latency.append(Median(delays));
    }
    figures["latency_ms"] = latency;
  }
  viewer->kill();
  viewer->waitForFinished(10000);
  return figures;
}

// The viewer with one window on the wall's camera, for its memory (and CPU) alone.
QJsonObject ViewerAlone(const Wall& wall, Launcher& launcher, const std::vector<int>& cpus,
                        FrameCounter& counter, WallScreen& screen) {
  std::unique_ptr<QProcess> viewer;
  {
    OnCpus on(cpus);
    viewer = launcher.ViewerWithSettings(wall.startUrl, WallSettings(wall, {}, 1));
  }
  const std::vector<unsigned long> windows =
      ViewerWall(wall, viewer->processId(), 1, counter, screen);
  const QJsonObject figures = Measure(wall, {pid_t(viewer->processId())}, windows, counter);
  viewer->kill();
  viewer->waitForFinished(10000);
  return figures;
}

using StartPlayer = std::function<std::unique_ptr<QProcess>(const QString& url, QRect place)>;

// One player per window of the wall, each in the place the viewer's window has, all at once.
// A player that names no process on its window is found by its window's name.
QJsonObject PlayersOnWall(const Wall& wall, const StartPlayer& start, const QByteArray& nameless,
                          const std::vector<int>& cpus, FrameCounter& counter, WallScreen& screen) {
  const std::vector<QRect> places = WallPlaces(wall);
  std::vector<std::unique_ptr<QProcess>> players;
  std::vector<pid_t> pids;
  {
    OnCpus on(cpus);
    for (int i = 0; i < wall.windows; ++i) {
      players.push_back(start(wall.url, QRect(places[i].topLeft(), wall.Shown())));
      pids.push_back(players.back()->processId());
    }
  }
  std::vector<unsigned long> windows;
  const auto found = [&] {
    windows.clear();
    if (!nameless.isEmpty()) {
      windows = counter.WindowsNamed(nameless);
    } else {
      for (const pid_t pid : pids) {
        if (const unsigned long window = counter.WindowOf(pid)) windows.push_back(window);
      }
    }
    return int(windows.size()) >= wall.windows;
  };
  const QString program = players.front()->program();
  if (!SpinUntil(found, 120000))
    throw std::runtime_error(wall.name.toStdString() + ": " + program.toStdString() + " opened " +
                             std::to_string(windows.size()) + " windows");
  if (!nameless.isEmpty()) {
    for (int i = 0; i < wall.windows; ++i) screen.Move(windows[i], places[i].topLeft());
  }
  QJsonObject figures = Measure(wall, pids, windows, counter);
  for (const auto& player : players) player->kill();
  for (const auto& player : players) player->waitForFinished(10000);
  return figures;
}

// floor run on count threads at once, as ConcurrentFloorMs does: its milliseconds per picture,
// and the memory its decoders held at their peak together, above this process's own.
QJsonObject Floor(int count, const std::vector<int>& cpus, const std::function<double()>& floor) {
  ResetPeakResident();
  const double before = double(ResidentBytes());
  const double ms = ConcurrentFloorMs(count, cpus, floor);
  return {{"threads", count},
          {"ms", ms},
          {"memory_mb", (double(PeakResidentBytes()) - before) / (1024.0 * 1024.0)}};
}

std::vector<int> CpuList(const QString& text) {
  std::vector<int> cpus;
  for (const QString& cpu : text.split(',', Qt::SkipEmptyParts)) cpus.push_back(cpu.toInt());
  if (cpus.empty()) throw std::runtime_error("no CPUs given");
  return cpus;
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Shows walls of cameras from loopback servers in one viewer program with a window per "
      "camera, and in one player process per camera, side by side on the same CPUs: 16 RTSP "
      "H.264 640x480 cameras (mpv and gst-launch), 16 MJPEG 640x480 cameras (mpv), 12 "
      "1920x1080 stills every 5 s (feh); with the floors, bare decodes paced at the cameras' "
      "rate on as many threads at once, and prints the figures as JSON.");
  parser.addHelpOption();
  const QCommandLineOption viewerOption("viewer", "The viewer's executable.", "path");
  const QCommandLineOption workOption("work", "An empty folder to work in.", "path");
  const QCommandLineOption clipsOption("clips", "Where the RTSP camera's clips are kept.", "path");
  const QCommandLineOption cpusOption("cpus", "The CPUs the programs run on.", "list");
  const QCommandLineOption secondsOption("seconds", "Seconds measured per stream wall.", "s", "20");
  const QCommandLineOption partsOption("walls", "The walls shown, of rtsp, mjpeg and stills.",
                                       "list", "rtsp,mjpeg,stills");
  parser.addOptions(
      {viewerOption, workOption, clipsOption, cpusOption, secondsOption, partsOption});
  parser.process(app);
  const int seconds = std::max(5, parser.value(secondsOption).toInt());
  const QStringList walls = parser.value(partsOption).split(',');

  try {
    const std::vector<int> cpus = CpuList(parser.value(cpusOption));
    const QString work = parser.value(workOption);
    Launcher launcher(work, parser.value(viewerOption), {});
    FrameCounter counter;
    WallScreen screen;
    const QSize screenSize = QGuiApplication::primaryScreen()->geometry().size();
    QJsonArray cpuList;
    for (const int cpu : cpus) cpuList.append(cpu);
    QJsonObject result{
        {"cpus", cpuList},
        {"screen", QStringLiteral("%1x%2").arg(screenSize.width()).arg(screenSize.height())}};
    const auto pace = std::chrono::microseconds(1'000'000 / kFps);

    if (walls.contains("rtsp")) {
      const QString clips = parser.value(clipsOption);
      RtspBenchCamera camera(clips);
      Wall wall;
      wall.name = "RTSP H.264 640x480";
      wall.natural = {640, 480};
      wall.seconds = seconds;
      wall.startUrl = camera.Url("/clock");
      wall.url = camera.Url(kRtspMount);
      wall.clockUrl = camera.Url("/clock");
      // The camera counts the pictures of all its sessions on a mount, once a second.
      int sessions = wall.windows;
      wall.sentPerWindow = [&] {
        const qint64 before = camera.Sent(kRtspMount);
        SpinUntil([&] { return camera.Sent(kRtspMount) != before; }, 5000);
        return double(camera.Sent(kRtspMount)) / sessions;
      };
      const QString clip = clips + kRtspMount + ".h264";
      QJsonObject row{
          {"windows", wall.windows},
          {"fps", kFps},
          {"width", wall.natural.width()},
          {"height", wall.natural.height()},
          {"floor", Floor(wall.windows, cpus, [&] { return BareVideoDecodeMs(clip, pace); })},
          {"floor_alone", Floor(1, cpus, [&] { return BareVideoDecodeMs(clip, pace); })}};
      row["viewer"] = ViewerOnWall(wall, launcher, cpus, counter, screen);
      const auto mpv = [&](const QString& url, QRect place) {
        return launcher.Mpv(url, place.size(), place.topLeft());
      };
      row["mpv"] = PlayersOnWall(wall, mpv, {}, cpus, counter, screen);
      const auto gst = [&](const QString& url, QRect place) {
        return launcher.GstLaunch(url, place.size());
      };
      row["gst"] = PlayersOnWall(wall, gst, "gst-launch-1.0", cpus, counter, screen);
      sessions = 1;
      row["viewer_one"] = ViewerAlone(wall, launcher, cpus, counter, screen);
      result["rtsp"] = row;
    }

    if (walls.contains("mjpeg")) {
      const QString folder = work + "/pattern";
      QDir().mkpath(folder);
      const std::vector<QByteArray> frames =
          PatternFrames({640, 480}, kFps, kPatternFrames, folder);
      StreamCamera camera(frames, kFps);
      Wall wall;
      wall.name = "MJPEG 640x480";
      wall.natural = {640, 480};
      wall.seconds = seconds;
      // A path of its own, so that no remembered window finds the built-in channel first.
      wall.startUrl = camera.Url() + "?first";
      wall.url = camera.Url();
      // Every frame goes to every client that has taken the one before.
      wall.sentPerWindow = [&] { return double(camera.FramesSent()); };
      QJsonObject row{
          {"windows", wall.windows},
          {"fps", kFps},
          {"width", wall.natural.width()},
          {"height", wall.natural.height()},
          {"floor", Floor(wall.windows, cpus, [&] { return PacedBareDecodeMs(frames, 2, pace); })},
          {"floor_alone", Floor(1, cpus, [&] { return PacedBareDecodeMs(frames, 2, pace); })}};
      row["viewer"] = ViewerOnWall(wall, launcher, cpus, counter, screen);
      const auto mpv = [&](const QString& url, QRect place) {
        return launcher.Mpv(url, place.size(), place.topLeft());
      };
      row["mpv"] = PlayersOnWall(wall, mpv, {}, cpus, counter, screen);
      row["viewer_one"] = ViewerAlone(wall, launcher, cpus, counter, screen);
      result["mjpeg"] = row;
    }

    if (walls.contains("stills")) {
      PeerCamera camera(kTypicalNoise);
      camera.Changing("/first/cam.jpg");
      camera.Changing("/wall/cam.jpg");
      Wall wall;
      wall.name = "1920x1080 stills";
      wall.windows = 12;
      wall.natural = {PeerCamera::kWidth, PeerCamera::kHeight};
      // Whole refresh intervals: each window fetches as often in every one of them.
      wall.seconds = std::max(8, seconds * 2 / kStillSeconds) * kStillSeconds;
      wall.refreshSeconds = kStillSeconds;
      wall.framesBefore = 1;
      wall.startUrl = camera.Url("/first/cam.jpg");
      wall.url = camera.Url("/wall/cam.jpg");
      int clients = wall.windows;
      wall.sentPerWindow = [&] { return double(camera.Requests("/wall/cam.jpg")) / clients; };
      const std::vector<QByteArray> few(camera.Frames().begin(), camera.Frames().begin() + 3);
      QJsonObject row{{"windows", wall.windows},
                      {"interval_s", kStillSeconds},
                      {"width", wall.natural.width()},
                      {"height", wall.natural.height()},
                      {"picture_bytes", camera.AverageBytes()},
                      {"floor", Floor(wall.windows, cpus, [&] {
                         return PacedBareDecodeMs(few, 2, std::chrono::seconds(kStillSeconds));
                       })}};
      row["viewer"] = ViewerOnWall(wall, launcher, cpus, counter, screen);
      const auto feh = [&](const QString& url, QRect place) {
        return launcher.Feh(url, kStillSeconds, place);
      };
      row["feh"] = PlayersOnWall(wall, feh, {}, cpus, counter, screen);
      clients = 1;
      wall.seconds = 4 * kStillSeconds;
      row["viewer_one"] = ViewerAlone(wall, launcher, cpus, counter, screen);
      result["stills"] = row;
    }

    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nanomiru-wallbench: %s\n", error.what());
    // What the programs said, the last of it.
    QFile log(parser.value(workOption) + "/programs.log");
    if (log.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> lines = log.readAll().split('\n');
      for (qsizetype i = std::max<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i)
        std::fprintf(stderr, "  %s\n", lines[i].constData());
    }
    return 1;
  }
}
