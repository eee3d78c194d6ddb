#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// Text as Qt Test compares it and prints it on a failure.

// text as a QString.
inline QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Each of lines (FakeWindow::Calls, say) as a QString.
inline QStringList Lines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << Q(line);
  return list;
}
