#include "platform/net/UrlCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <unordered_map>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileName.h"
#include "platform/files/LocalFile.h"

namespace {

// File names stay well below every file system's limit, also with a temporary or spare suffix.
constexpr int kMaxNameBytes = 100;
// A longer tail after the last "." is not an extension worth keeping whole.
constexpr int kMaxExtensionChars = 16;
// Bytes of a URL's digest that make its tag, written as twice as many hex digits.
constexpr int kTagBytes = 8;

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

// contentType's media type alone, lower-cased: no parameters, no blanks.
QString MediaType(const std::string& contentType) {
  return QString::fromStdString(contentType).section(';', 0, 0).trimmed().toLower();
}

// The extension a browser cache gives a download of contentType, or empty.
QString ExtensionForType(const std::string& contentType) {
  const QString type = MediaType(contentType);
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

// Whether extension is ".jpg" or ".jpeg", in any case.
// url without the user name and password of its authority (everything up to its last "@").
std::string WithoutUserInfo(const std::string& url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return url;
  const std::size_t authorityStart = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  const std::size_t at = url.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
  if (at == std::string::npos) return url;
  return url.substr(0, authorityStart) + url.substr(authorityStart + at + 1);
}

// 16 hex digits that keep URLs sharing a last segment apart. Taken from the URL without its
// user info, so that anyone who can list the folder learns nothing of a password from it.
QString UrlTag(const std::string& url) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray::fromStdString(WithoutUserInfo(url)), QCryptographicHash::Sha1);
  return QString::fromLatin1(digest.left(kTagBytes).toHex());
}

// The start of every cache file name that belongs to url.
QString TagPrefix(const std::string& url) {
  return UrlTag(url) + "-";
}

// Where the cache folder is, whether or not it exists yet.
QString CacheFolderPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/nanomiru";
}

// Removes each file (or link) in the cache folder unless keep accepts its name's tag prefix.
template <typename Keep>
void RemoveFilesUnless(Keep keep) {
  const QString folder = CacheFolderPath();
  const QDir::Filters files = QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
  for (const QString& name : QDir(folder).entryList(files)) {
    if (!keep(name.left(2 * kTagBytes + 1))) QFile::remove(folder + "/" + name);
  }
}

}  // namespace

std::string CacheFolder() {
  const QString folder = CacheFolderPath();
  // The pictures may come from cameras behind a password: for the user's eyes only.
  if (!QDir().mkpath(folder) ||
      !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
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
  const QString own = QString::fromStdString(ExtractFileExt(segment.toStdString()));
  // A name that is all extension, or a long tail after its last dot, keeps it in the stem.
  if (!own.isEmpty() && own.size() < segment.size() && own.size() <= kMaxExtensionChars) {
    stem = segment.left(segment.size() - own.size());
    extension = own;
  }
  // Cameras serve their pictures from scripts as often as from files; a JPEG is named so.
  if (!IsJpegExtensionAnyCase(extension.toStdString()) && MediaType(contentType) == "image/jpeg") {
    extension = ".jpg";
  } else if (own.isEmpty()) {
    extension = ExtensionForType(contentType);
  }
  const QString prefix = TagPrefix(url);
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
  const std::string path = CacheFolder() + "/" + CacheFileName(url, contentType);
  // The picture may come from a camera behind a password: for the user's eyes only, also
  // where an earlier version left the file readable. Only this run's index leads to the file,
  // so it need not outlive a crash, and a camera's steady refreshes reuse the same two files.
  try {
    RewriteThroughSpare(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
  } catch (const Error&) {
    throw Error("キャッシュファイルを書き込めません: " + path);
  }
  std::string& entry = Index()[url];
  if (!entry.empty() && entry != path) {
    QFile::remove(QString::fromStdString(entry));
    QFile::remove(QString::fromStdString(SpareOf(entry)));
  }
  entry = path;
}

void RemoveCacheEntry(const std::string& url) {
  const auto entry = Index().find(url);
  if (entry != Index().end()) {
    QFile::remove(QString::fromStdString(entry->second));
    Index().erase(entry);
  }
  // Earlier runs may have left files of url that this run's index never heard of.
  const QString prefix = TagPrefix(url);
  RemoveFilesUnless([&prefix](const QString& tag) { return tag != prefix; });
}

void PruneCache(const std::vector<std::string>& keptUrls) {
  QSet<QString> kept;
  for (const std::string& url : keptUrls) kept.insert(TagPrefix(url));
  RemoveFilesUnless([&kept](const QString& tag) { return kept.contains(tag); });
  for (auto entry = Index().begin(); entry != Index().end();) {
    entry = kept.contains(TagPrefix(entry->first)) ? std::next(entry) : Index().erase(entry);
  }
}
