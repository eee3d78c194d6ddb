#include "platform/net/UrlText.h"

#include <QString>
#include <QUrl>
#include <algorithm>

namespace {

// text with every spelling of password replaced by "***".
std::string WithoutSecret(std::string text, const std::string& password) {
  if (password.empty()) return text;
  const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(password));
  for (const std::string& secret : {password, encoded.toStdString()}) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace

std::string MaskUrlPassword(const std::string& original, const std::string& password) {
  const std::string text = WithoutSecret(original, password);
  std::string shown;
  std::size_t copied = 0;
  std::size_t mark = text.find("://");
  while (mark != std::string::npos) {
    const std::size_t start = mark + 3;
    std::size_t next = start;
    // A password may hold any character but a line break, so the URL may run to the line's end.
    const std::size_t lineEnd = std::min(text.find_first_of("\r\n", start), text.size());
    // The user name ends at the first ":"; a "/", "?" or "#" before it ends the authority.
    const std::size_t colon = text.find_first_of(":/?#", start);
    // Without an "@" after it, the ":" only leads a port.
    const std::size_t at = colon < lineEnd ? text.rfind('@', lineEnd - 1) : std::string::npos;
    if (at != std::string::npos && at > colon && text[colon] == ':') {
      shown.append(text, copied, colon + 1 - copied).append("***");
      copied = at;
      next = at;
    }
    mark = text.find("://", next);
  }
  return shown.append(text, copied);
}

std::size_t UserInfoEnd(const std::string& url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return std::string::npos;
  const std::size_t start = schemeEnd + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.rfind('@', end - 1);
  return at != std::string::npos && at >= start && at < end ? at : std::string::npos;
}

std::string WithUserInfoAtsEncoded(const std::string& url) {
  const std::size_t end = UserInfoEnd(url);
  if (end == std::string::npos) return url;
  const std::size_t start = url.find("://") + 3;
  std::string encoded = url.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    url[i] == '@' ? encoded.append("%40") : encoded.append(1, url[i]);
  }
  return encoded.append(url, end);
}

bool HasControlCharacter(const std::string& text) {
  const QString decoded = QString::fromStdString(text);
  return std::any_of(decoded.begin(), decoded.end(),
                     [](QChar c) { return c.category() == QChar::Other_Control; });
}
