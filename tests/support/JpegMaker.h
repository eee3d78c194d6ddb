#pragma once

#include <QByteArray>
#include <QImage>

// Pictures and JPEG files for tests and benchmarks, made with libjpeg's own compressor.

// Compresses picture; a Format_Grayscale8 picture gives a one-component JPEG, any other a
// three-component YCbCr one. Throws Error when libjpeg refuses.
QByteArray MakeJpeg(const QImage& picture, int quality = 85, bool progressive = false);

// A baseline JPEG of picture with a restart marker every restartMcus MCUs (a DRI segment).
QByteArray MakeJpegWithRestarts(const QImage& picture, int quality, int restartMcus);

// Compresses picture as a four-component JPEG with an Adobe marker and inverted inks, the way
// print software writes them; ycck stores it as YCCK instead of plain CMYK.
QByteArray MakeCmykJpeg(const QImage& picture, bool ycck, int quality = 90);

// An RGB32 picture of four solid quadrants: red top left, green top right, blue bottom left,
// white bottom right (split at width / 2 and height / 2).
QImage ColourBlocks(int width, int height);

// An 8 × 8 ColourBlocks picture as a BMP file: a picture of another kind than JPEG.
QByteArray BmpBytes();

// An RGB32 picture that compresses like a photograph: smooth gradients and soft shapes, plus
// per-pixel noise of up to ±noise × 127 levels (noise 0 to 1), repeatable for the same seed.
QImage PhotoLike(int width, int height, double noise, unsigned seed);

// jpeg with its frame header claiming width × height; empty when it has no frame header.
QByteArray ClaimingSize(QByteArray jpeg, int width, int height);

// A progressive jpeg with its scan-th scan (counting from 0) repeated to stand times in a row
// where it stood, so that the picture holds that many more scans; empty when it has no such scan.
QByteArray RepeatingScan(const QByteArray& progressive, int scan, int times);

// The class of file that costs the most work for its size: a few kilobytes claiming width ×
// height, whose one cheap refinement scan repeats until the file holds scans scans.
QByteArray ScanBomb(int width, int height, int scans);
