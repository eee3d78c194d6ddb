#include "platform/UrlCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <unordered_map>

#include "platform/Error.h"

namespace {

// File names stay well below every file system's limit, also with a temporary suffix.
constexpr int kMaxNameBytes = 100;
// A longer tail after the last "." is not an extension worth keeping whole.
constexpr int kMaxExtensionChars = 16;

// URL -> path of the file holding its latest complete download. Process-wide, like the
// system cache the viewer was written against, but remembered only while the process runs.
std::unordered_map<std::string, std::string>& Index() {
  static std::unordered_map<std::string, std::string> index;
  return index;
}

// The last segment of url's path, still percent-encoded; query and fragment left out.
std::string LastPathSegment(const std::string& url) {
  std::string rest = url.substr(0, url.find_first_of("?#"));
  const std::size_t schemeEnd = rest.find("://");
  if (schemeEnd != std::string::npos) {
    const std::size_t pathStart = rest.find('/', schemeEnd + 3);
    if (pathStart == std::string::npos) return {};
    rest = rest.substr(pathStart);
  }
  const std::size_t slash = rest.rfind('/');
  return slash == std::string::npos ? rest : rest.substr(slash + 1);
}

// The extension a browser cache gives a download of contentType, or empty.
QString ExtensionForType(const std::string& contentType) {
  const QString type = QString::fromStdString(contentType).section(';', 0, 0).trimmed().toLower();
  if (type == "image/jpeg") return ".jpg";
  if (type == "text/html") return ".htm";
  if (type == "image/gif") return ".gif";
  if (type == "image/png") return ".png";
  return {};
}

// text with every character a file name must not hold replaced by "_".
QString Sanitised(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    const bool unsafe = c == '/' || c == '\\' || c.category() == QChar::Other_Control ||
                        c.category() == QChar::Other_Format || c == QChar::ReplacementCharacter;
    result += unsafe ? QChar('_') : c;
  }
  return result;
}

// stem shortened (whole characters only) until stem + extension fits into maxBytes of UTF-8.
QString Fitted(QString stem, const QString& extension, int maxBytes) {
  const int room = maxBytes - static_cast<int>(extension.toUtf8().size());
  while (!stem.isEmpty() && stem.toUtf8().size() > room) {
    stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
  }
  return stem + extension;
}

// 16 hex digits that keep URLs sharing a last segment apart.
QString UrlTag(const std::string& url) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha1);
  return QString::fromLatin1(digest.left(8).toHex());
}

}  // namespace

std::string CacheFolder() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/nanomiru";
  if (!QDir().mkpath(folder)) {
    throw Error("キャッシュフォルダーを作れません: " + folder.toStdString());
  }
  return folder.toStdString();
}

std::string CacheFileName(const std::string& url, const std::string& contentType) {
  const QByteArray encoded = QByteArray::fromStdString(LastPathSegment(url));
  QString segment = Sanitised(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded)));
  // A segment of dots alone would name a folder, not a file.
  if (segment.count('.') == segment.size()) segment = "index";

  QString stem = segment;
  QString extension;
  const qsizetype dot = segment.lastIndexOf('.');
  if (dot > 0 && segment.size() - dot <= kMaxExtensionChars) {
    stem = segment.left(dot);
    extension = segment.mid(dot);
  } else if (dot < 0) {
    extension = ExtensionForType(contentType);
  }
  const QString prefix = UrlTag(url) + "-";
  const int room = kMaxNameBytes - static_cast<int>(prefix.size());
  return (prefix + Fitted(stem, extension, room)).toStdString();
}

std::string LookupCacheFile(const std::string& url) {
  if (url.find("file:/") != std::string::npos) {
    if (QString::fromStdString(url.substr(0, 8)).toLower() != "file:///") return url;
    // The leading "/" of the local path is the last of the three after "file:".
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(url.substr(7))).toStdString();
  }
  const auto entry = Index().find(url);
  return entry == Index().end() ? std::string() : entry->second;
}

void StoreCacheEntry(const std::string& url, const std::string& contentType,
                     const QByteArray& bytes) {
  const QString path =
      QString::fromStdString(CacheFolder() + "/" + CacheFileName(url, contentType));
  // Unbuffered, so that a short write (a full disk) shows in write's count: a buffered
  // QSaveFile reports a cut file as committed whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      file.write(bytes) != bytes.size() || !file.commit()) {
    throw Error("キャッシュファイルを書き込めません: " + path.toStdString() + " (" +
                file.errorString().toStdString() + ")");
  }
  std::string& entry = Index()[url];
  if (!entry.empty() && entry != path.toStdString()) QFile::remove(QString::fromStdString(entry));
  entry = path.toStdString();
}

void RemoveCacheEntry(const std::string& url) {
  const auto entry = Index().find(url);
  if (entry == Index().end()) return;
  QFile::remove(QString::fromStdString(entry->second));
  Index().erase(entry);
}
