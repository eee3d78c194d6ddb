#pragma once

#include <QString>

// The floor for a video stream: one thread decoding the clip in file (raw H.264 or H.265) and
// scaling each picture to half its size in BGRA, as the viewer does at zoom level 4; the CPU
// time per picture in milliseconds. Throws std::runtime_error.
double BareVideoDecodeMs(const QString& file);
