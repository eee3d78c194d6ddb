#include "platform/net/UrlCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <unordered_map>
#include <utility>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileName.h"
#include "platform/files/LocalFile.h"
#include "platform/net/UrlText.h"

namespace {

// File names stay well below every file system's limit, also with a temporary or spare suffix.
constexpr int kMaxNameBytes = 100;
// A longer tail after the last "." is not an extension worth keeping whole.
constexpr int kMaxExtensionChars = 16;
// Bytes of a URL's digest that make its tag, written as twice as many hex digits.
constexpr int kTagBytes = 8;
// The cache folder's secret for user info (see UrlTag), and its size.
const QString kKeyFileName = QStringLiteral("userinfo.key");
constexpr qsizetype kKeyBytes = 32;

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

// url split into itself without the user name and password of its authority (see UserInfoEnd),
// and that user info.
std::pair<std::string, std::string> SplitUserInfo(const std::string& url) {
  const std::size_t at = UserInfoEnd(url);
  if (at == std::string::npos) return {url, {}};
  const std::size_t authorityStart = url.find("://") + 3;
  return {url.substr(0, authorityStart) + url.substr(at + 1),
          url.substr(authorityStart, at - authorityStart)};
}

// Where the cache folder is, whether or not it exists yet.
QString CacheFolderPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/nanomiru";
}

// The cache folder's own secret for hashing user info, made with the folder's first need of it.
// Where it cannot be kept, it lasts this run, whose files later runs then prune.
QByteArray UserInfoKey() {
  static QHash<QString, QByteArray> keys;  // per folder: tests move the cache between folders
  const QString folder = CacheFolderPath();
  QByteArray& key = keys[folder];
  if (!key.isEmpty()) return key;
  const std::string path = (folder + "/" + kKeyFileName).toStdString();
  try {
    CacheFolder();
    key = ReadRegularFile(path, kKeyBytes);
  } catch (const Error&) {
    key.clear();
  }
  if (key.size() == kKeyBytes) return key;
  key.resize(kKeyBytes);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()),
                                        kKeyBytes / qsizetype(sizeof(quint32)));
  try {
    WriteFileAtomically(path, std::string_view(key.constData(), std::size_t(key.size())), 0600,
                        true);
  } catch (const Error&) {
  }
  return key;
}

// 16 hex digits that keep URLs sharing a last segment apart, and URLs that differ only in
// their user info. The user info goes in through a hash keyed with the cache folder's secret,
// so that anyone who can list the folder cannot try passwords against a name.
QString UrlTag(const std::string& url) {
  const auto [withoutUserInfo, userInfo] = SplitUserInfo(url);
  QByteArray hashed = QByteArray::fromStdString(withoutUserInfo);
  if (!userInfo.empty()) {
    hashed += '\0' + QMessageAuthenticationCode::hash(QByteArray::fromStdString(userInfo),
                                                      UserInfoKey(), QCryptographicHash::Sha256);
  }
  const QByteArray digest = QCryptographicHash::hash(hashed, QCryptographicHash::Sha1);
  return QString::fromLatin1(digest.left(kTagBytes).toHex());
}

// The start of every cache file name that belongs to url.
QString TagPrefix(const std::string& url) {
  return UrlTag(url) + "-";
}

// Removes each entry in the cache folder unless keep accepts its name's tag prefix: files,
// links, and folders with what they hold (a link in one is removed, never followed). The
// user info key stays.
template <typename Keep>
void RemoveEntriesUnless(Keep keep) {
  const QString folder = CacheFolderPath();
  const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(all)) {
    if (entry.fileName() == kKeyFileName || keep(entry.fileName().left(2 * kTagBytes + 1))) {
      continue;
    }
    if (entry.isDir() && !entry.isSymLink()) {
      QDir(entry.filePath()).removeRecursively();
    } else {
      QFile::remove(entry.filePath());
    }
  }
}

}  // namespace

std::string CacheFolder() {
  const QString folder = CacheFolderPath();
  if (!QDir().mkpath(folder))
    throw Error("キャッシュフォルダーを作れません: " + folder.toStdString());
  // The pictures may come from cameras behind a password: for the user's eyes only. Only a
  // folder of the user's own is taken, never a link planted at its name, which could lead
  // the pictures and the change of permissions anywhere.
  const int fd = ::open(QFile::encodeName(folder).constData(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  const bool own = fd >= 0 && ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid();
  const bool sealed = own && ::fchmod(fd, S_IRWXU) == 0;
  if (fd >= 0) ::close(fd);
  if (!own) {
    throw Error("キャッシュフォルダーを使えません (リンクか、ほかのユーザーのフォルダーです): " +
                folder.toStdString());
  }
  if (!sealed) throw Error("キャッシュフォルダーを作れません: " + folder.toStdString());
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
  if (!IsJpegNamed(FileKindOf(extension.toStdString())) && MediaType(contentType) == "image/jpeg") {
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
  RemoveEntriesUnless([&prefix](const QString& tag) { return tag != prefix; });
}

void PruneCache(const std::vector<std::string>& keptUrls) {
  QSet<QString> kept;
  for (const std::string& url : keptUrls) kept.insert(TagPrefix(url));
  RemoveEntriesUnless([&kept](const QString& tag) { return kept.contains(tag); });
  for (auto entry = Index().begin(); entry != Index().end();) {
    entry = kept.contains(TagPrefix(entry->first)) ? std::next(entry) : Index().erase(entry);
  }
}
