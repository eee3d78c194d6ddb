#pragma once

#include <QByteArray>
#include <QImage>

// image as a JPEG file's bytes at good quality; empty for a null image. Throws Error when the
// encoder fails.
QByteArray EncodeJpeg(const QImage& image);
