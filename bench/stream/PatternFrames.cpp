#include "bench/stream/PatternFrames.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

std::vector<QByteArray> PatternFrames(QSize size, int fps, int count, const QString& folder) {
  const QString source =
      QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(size.width()).arg(size.height()).arg(fps);
  const int status =
      QProcess::execute("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                   "lavfi", "-i", source, "-frames:v", QString::number(count),
                                   "-c:v", "mjpeg", "-q:v", "5", folder + "/%03d.jpg"});
  if (status != 0) throw std::runtime_error("ffmpeg could not make the test pattern");
  std::vector<QByteArray> frames;
  for (int i = 1; i <= count; ++i) {
    QFile file(QStringLiteral("%1/%2.jpg").arg(folder).arg(i, 3, 10, QChar('0')));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("a pattern frame is missing");
    frames.push_back(file.readAll());
  }
  return frames;
}
