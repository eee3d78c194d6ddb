/*
 * Parses the UTF-8 text as a QUrl for Qt's desktop services.
 */
#include "platform/ui/DesktopLink.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void OpenUrlInBrowser(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
