/*
 * Draws one frame of the demo camera and returns it as JPEG bytes. The second of the given time
 * sets the angle and hues of the background, and three lines of outlined text go on top, each
 * fitted to its own box. Nothing is kept between calls.
 */
#include "tools/democam/DemoPicture.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kMargin = 10;

// Text with a dark outline so it stays readable on any part of the gradient.
void DrawOutlinedText(QPainter& painter, const QRect& box, const QString& text, int pixelSize) {
  QFont font = painter.font();
  font.setPixelSize(pixelSize);
  font.setBold(true);
  // Shrinks the text when the font is wider than the box allows.
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  const int room = box.width() - 2 * kMargin;
  // With 300 pixels of room and text 400 wide, size 64 becomes 64 * 300 / 400 = 48. The floor of 8
  // wins over fitting, so very long text may still overrun.
  if (advance > room) font.setPixelSize(std::max(8, pixelSize * room / advance));
  const QFontMetrics metrics(font);
  // addText takes the left end of the baseline, so the offset of half of ascent minus descent
  // centres the glyphs vertically.
  const QPointF origin(box.center().x() - metrics.horizontalAdvance(text) / 2.0,
                       box.center().y() + (metrics.ascent() - metrics.descent()) / 2.0);
  QPainterPath path;
  path.addText(origin, font, text);
  painter.setPen(QPen(QColor(0, 0, 0, 200), font.pixelSize() / 10.0, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
  painter.setBrush(Qt::white);
  painter.drawPath(path);
}

}  // namespace

QByteArray DrawDemoPicture(const QDateTime& when, quint64 counter) {
  QImage image(kDemoPictureWidth, kDemoPictureHeight, QImage::Format_RGB32);
  const qint64 second = when.toSecsSinceEpoch();

  // The gradient turns a little and shifts its hues every second.
  const double angle = (second % 36) * 10.0 * std::numbers::pi / 180.0;
  const QPointF centre(kDemoPictureWidth / 2.0, kDemoPictureHeight / 2.0);
  // 200 is half the diagonal of a 320 × 240 picture, so the gradient line spans 400 pixels at any
  // angle.
  const QPointF reach(std::cos(angle) * 200.0, std::sin(angle) * 200.0);
  QLinearGradient gradient(centre - reach, centre + reach);
  // The hue moves 23 degrees a second and repeats only after 360 seconds, as 23 and 360 share no
  // factor.
  const int hue = static_cast<int>((second * 23) % 360);
  gradient.setColorAt(0.0, QColor::fromHsv(hue, 220, 240));
  gradient.setColorAt(0.5, QColor::fromHsv((hue + 120) % 360, 200, 220));
  gradient.setColorAt(1.0, QColor::fromHsv((hue + 240) % 360, 220, 240));

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(image.rect(), gradient);
  DrawOutlinedText(painter, QRect(0, 20, kDemoPictureWidth, 110),
                   when.toLocalTime().toString(QStringLiteral("hh:mm:ss")), 64);
  DrawOutlinedText(painter, QRect(0, 130, kDemoPictureWidth, 80),
                   QStringLiteral("#%1").arg(counter), 52);
  DrawOutlinedText(painter, QRect(0, 205, kDemoPictureWidth, 30), QStringLiteral("moka-Cam demo"),
                   18);
  // Painting must end before the image is read for encoding.
  painter.end();

  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return jpeg;
}
