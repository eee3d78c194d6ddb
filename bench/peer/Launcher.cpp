/*
 * Starts the viewer and the programs it is compared with as child processes. The constructor
 * copies the viewer and its video module into the work folder; each public method then only builds
 * a command line, and for the viewer a settings file, before Start sets the environment and
 * launches. Failures to copy, write or start are thrown as runtime errors. The caller owns the
 * returned process, and destroying it kills the program if it still runs.
 */
#include "bench/peer/Launcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as a failure too, so that no program starts on half a settings file.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

}  // namespace

Launcher::Launcher(const QString& workFolder, const QString& viewer, const QString& minimal)
    : work_(workFolder), minimal_(minimal) {
  QDir().mkpath(work_ + "/viewer");
  QDir().mkpath(work_ + "/home");
  viewer_ = work_ + "/viewer/nanomiru";
  // QFile::copy refuses to overwrite, so a copy left from an earlier run in the same work folder
  // has to go first.
  QFile::remove(viewer_);
  if (!QFile::copy(viewer, viewer_)) {
    throw std::runtime_error("cannot copy the viewer from " + viewer.toStdString());
  }
  // Its video module goes along, where the copy looks for it: beside it.
  const QString module = QFileInfo(viewer).dir().filePath("nanomiru-video.so");
  QFile::remove(work_ + "/viewer/nanomiru-video.so");
  if (!QFile::copy(module, work_ + "/viewer/nanomiru-video.so")) {
    throw std::runtime_error("cannot copy the video module from " + module.toStdString());
  }
}

// With a channel URL and 5 seconds, the settings become a [Channel] section holding URL2 and
// Time2=5. Without one they are empty, and seconds is ignored.
std::unique_ptr<QProcess> Launcher::Viewer(const QString& startUrl, const QString& channelUrl,
                                           int seconds) {
  return ViewerWithSettings(startUrl, channelUrl.isEmpty()
                                          ? QByteArray()
                                          : "[Channel]\nURL2=" + channelUrl.toUtf8() +
                                                "\nTime2=" + QByteArray::number(seconds) + "\n");
}

std::unique_ptr<QProcess> Launcher::ViewerWithSettings(const QString& startUrl,
                                                       const QByteArray& settings) {
  const QString file = work_ + "/viewer/nanomiru.ini";
  // Removed even when there are no settings to write: launches share this path, and the file of
  // the one before would otherwise still apply.
  QFile::remove(file);
  if (!settings.isEmpty()) WriteFile(file, settings);
  return Start(viewer_, {}, startUrl);
}

std::unique_ptr<QProcess> Launcher::Feh(const QString& url, int seconds, const QRect& place) {
  // The default place gives "960x540+0+700": size first, then the offset of the top left corner.
  const QString geometry = QStringLiteral("%1x%2+%3+%4")
                               .arg(place.width())
                               .arg(place.height())
                               .arg(place.x())
                               .arg(place.y());
  return Start("feh",
               {"--reload", QString::number(seconds), "--geometry", geometry, "--auto-zoom", url});
}

std::unique_ptr<QProcess> Launcher::Mpv(const QString& url, QSize size, QPoint corner) {
  const QString geometry = QStringLiteral("%1x%2+%3+%4")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(corner.x())
                               .arg(corner.y());
  return Start("mpv", {"--no-config", "--really-quiet", "--vo=x11", "--no-audio", "--osd-level=0",
                       "--geometry=" + geometry, url});
}

std::unique_ptr<QProcess> Launcher::Ffplay(const QString& url, QSize size) {
  QProcessEnvironment software;
  software.insert("SDL_RENDER_DRIVER", "software");
  return Start("ffplay",
               {"-loglevel", "quiet", "-an", "-x", QString::number(size.width()), "-y",
                QString::number(size.height()), "-left", "0", "-top", "0", url},
               {}, software);
}

std::unique_ptr<QProcess> Launcher::GstLaunch(const QString& url, QSize size) {
  // The caps after videoscale are what force the size, since the scaler adapts to what follows it.
  // No shell is involved, so each "!" is passed as an argument of its own.
  const QString caps =
      QStringLiteral("video/x-raw,width=%1,height=%2").arg(size.width()).arg(size.height());
  return Start("gst-launch-1.0", {"-q", "rtspsrc", "location=" + url, "!", "decodebin", "!",
                                  "videoconvert", "!", "videoscale", "!", caps, "!", "ximagesink"});
}

std::unique_ptr<QProcess> Launcher::Minimal(const QString& url) {
  // Left 200 plus half of 160, and top 126 plus half of 120, give the (280, 186) of
  // kMinimalMiddle.
  return Start(minimal_, {url, "200", "126", "160", "120"});
}

std::unique_ptr<QProcess> Launcher::Start(const QString& program, const QStringList& arguments,
                                          const QString& startUrl,
                                          const QProcessEnvironment& extra) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString home = work_ + "/home";
  // The XDG folders take precedence over HOME, so inherited values would lead programs out of the
  // work folder unless they were replaced as well.
  environment.insert("HOME", home);
  environment.insert("XDG_CACHE_HOME", home + "/.cache");
  environment.insert("XDG_CONFIG_HOME", home + "/.config");
  environment.insert("XDG_DATA_HOME", home + "/.local/share");
  // An inherited value such as offscreen would keep the Qt programs from showing a window on the
  // display.
  environment.remove("QT_QPA_PLATFORM");
  if (!startUrl.isEmpty()) environment.insert("NANOMIRU_DEFAULT_URL", startUrl);
  // Merged last, so that a caller's variables win over the ones set above.
  environment.insert(extra);
  process->setProcessEnvironment(environment);
  process->setStandardOutputFile(QProcess::nullDevice());
  // Appended, because all the programs started write to this one log.
  process->setStandardErrorFile(work_ + "/programs.log", QIODevice::Append);
  process->start(program, arguments);
  // Waits up to ten seconds for the process to start, not for its window to appear.
  if (!process->waitForStarted(10000)) {
    throw std::runtime_error("cannot start " + program.toStdString());
  }
  return process;
}
