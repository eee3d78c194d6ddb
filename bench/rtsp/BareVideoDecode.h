#pragma once

#include <QString>
#include <chrono>

// The floor for a video stream: one thread decoding the clip in file (raw H.264 or H.265) and
// scaling each picture to half its size in BGRA, as the viewer does at zoom level 4; the CPU
// time per picture in milliseconds. With a pace it sleeps that long before reading each packet,
// as a live camera's pictures arrive, so that each picture also pays for waking up to cold
// caches. Throws std::runtime_error.
double BareVideoDecodeMs(const QString& file, std::chrono::microseconds pace = {});
