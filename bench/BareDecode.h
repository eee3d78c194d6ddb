#pragma once

#include <QByteArray>
#include <vector>

// The decoder's floor: libjpeg's API used directly, the way its own example does, decoding
// jpeg whole, or by 1/denominator with its DCT scaling, into 32-bit pixels in the byte order the
// viewer paints (BGRA in memory on a little-endian machine). pixels is resized to fit and reused
// from call to call. Returns false when libjpeg gives up.
bool BareDecode(const QByteArray& jpeg, std::vector<unsigned char>& pixels, int denominator = 1);
