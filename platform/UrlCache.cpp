#include "platform/UrlCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <unordered_map>

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/LocalFile.h"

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
  if (IsFileUrl(url) && url.find("file:/") != std::string::npos) {
    if (QByteArray::fromStdString(url.substr(0, 8)).toLower() != "file:///") return url;
    // Taken as written, without decoding: the leading "/" is the last of the three after "file:".
    return url.substr(7);
  }
  const auto entry = Index().find(url);
  return entry == Index().end() ? std::string() : entry->second;
}

void StoreCacheEntry(const std::string& url, const std::string& contentType,
                     const QByteArray& bytes) {
  const QString path =
      QString::fromStdString(CacheFolder() + "/" + CacheFileName(url, contentType));
  try {
    AtomicFile file(path.toStdString(), 0600, AtomicFile::Existing::kReplace);
    file.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    file.Commit();
  } catch (const Error&) {
    throw Error("キャッシュファイルを書き込めません: " + path.toStdString());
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
