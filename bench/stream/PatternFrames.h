#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <vector>

// ffmpeg's moving test pattern (testsrc2) at size, fps frames a second, as the JPEG frames a
// camera would send: count of them, made with `-c:v mjpeg -q:v 5` into folder. Throws
// std::runtime_error.
std::vector<QByteArray> PatternFrames(QSize size, int fps, int count, const QString& folder);
