#pragma once

#include <QByteArray>
#include <chrono>
#include <vector>

// The decoder's floor: libjpeg's API used directly, the way its own example does, decoding
// jpeg whole, or by 1/denominator with its DCT scaling, into 32-bit pixels in the byte order the
// viewer paints (BGRA in memory on a little-endian machine). pixels is resized to fit and reused
// from call to call. Returns false when libjpeg gives up.
bool BareDecode(const QByteArray& jpeg, std::vector<unsigned char>& pixels, int denominator = 1);

// The same decode of each of frames by 1/denominator at a camera's pace: after sleeping pace
// before each, on the calling thread's CPU clock (sleeps and wakes included), so that each pays
// for waking up to cold caches as the viewer's pictures do. Milliseconds per frame; throws when
// libjpeg gives up.
double PacedBareDecodeMs(const std::vector<QByteArray>& frames, int denominator,
                         std::chrono::microseconds pace);
