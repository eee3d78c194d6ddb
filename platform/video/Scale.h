#pragma once

#include <QImage>
#include <QSize>

struct AVFrame;
struct SwsContext;

// frame scaled straight from the decoder's format to size in format (Format_RGB32 or
// Format_RGB888), through the scaler in *cache, which is made or replaced as needed (free it
// with sws_freeContext). Null when the frame's format is unknown or memory runs out.
QImage ScaleFrame(const AVFrame& frame, QSize size, QImage::Format format, SwsContext** cache);
