/*
 * Lists font families in order of preference, generic sans-serif last, at a size in pixels.
 */
#include "viewer/Fonts.h"

#include <QStringList>

QFont ViewerFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("IPAGothic"), QStringLiteral("sans-serif")});
  font.setPixelSize(pixelSize);
  return font;
}
