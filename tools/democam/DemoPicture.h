#pragma once

#include <QByteArray>
#include <QDateTime>

// The demo camera's picture size.
inline constexpr int kDemoPictureWidth = 320;
inline constexpr int kDemoPictureHeight = 240;

// A 320 × 240 JPEG showing the local time of `when` and `counter` in large digits over a
// colourful gradient that moves from one second to the next.
QByteArray DrawDemoPicture(const QDateTime& when, quint64 counter);
