#include "platform/net/SnapshotDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <string_view>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/LocalFile.h"
#include "platform/net/UrlCache.h"

namespace {

bool IsHttp(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Whether the reply carries the content itself rather than an error page.
bool IsContent(const QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// Snapshots get the permissions of any file the user creates.
constexpr mode_t kSnapshotMode = 0666;

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A download's file, owned by its reply: a download dropped with its TDomEvent leaves nothing.
class DownloadFile : public QObject {
 public:
  explicit DownloadFile(const std::string& fileName)
      : file(fileName, kSnapshotMode, AtomicFile::Existing::kKeep) {}
  AtomicFile file;
};

// Names file when reply brought the content whole (the network policy has passed every byte
// on by the time it finishes); false otherwise.
bool Finish(QNetworkReply& reply, AtomicFile& file) {
  if (reply.error() != QNetworkReply::NoError || !IsContent(&reply)) return false;
  try {
    file.Commit();
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Puts bytes into a new file at fileName; false when it cannot be written.
bool WriteNewFile(const QByteArray& bytes, const std::string& fileName) {
  try {
    AtomicFile file(fileName, kSnapshotMode, AtomicFile::Existing::kKeep);
    file.Write(View(bytes));
    file.Commit();
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Copies the local file url names (the one the viewer shows, see LookupCacheFile) into a new
// file at fileName; false when it is missing, no regular file, too large or cannot be written.
bool CopyLocalFile(const std::string& url, const std::string& fileName) {
  try {
    return WriteNewFile(ReadPictureFile(LookupCacheFile(url)), fileName);
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

TDomEvent::TDomEvent(QObject* parent, const NetworkPolicy& policy)
    : QObject(parent), manager_(NewNetworkAccessManager(this)), policy_(policy) {}

void TDomEvent::DownloadToFile(const std::string& url, const std::string& fileName) {
  if (fileName.empty()) {
    Fail();
    return;
  }
  if (IsFileUrl(url)) {
    QMetaObject::invokeMethod(
        this, [this, url, fileName] { emit Finished(CopyLocalFile(url, fileName)); },
        Qt::QueuedConnection);
    return;
  }
  const QUrl source(QString::fromStdString(url));
  if (!source.isValid() || !IsHttp(source)) {
    Fail();
    return;
  }
  // The content goes to a file without a name in the target's folder, named when whole.
  DownloadFile* file = nullptr;
  try {
    file = new DownloadFile(fileName);
  } catch (const Error&) {
    Fail();
    return;
  }

  NetworkPolicy::Handlers handlers;
  handlers.onData = [file](QNetworkReply& reply, const QByteArray& bytes) {
    // An error page is read and dropped; finished follows and discards the file.
    if (IsContent(&reply) && !file->file.Write(View(bytes))) reply.abort();
  };
  handlers.onBreach = [](QNetworkReply& reply, const std::string&) { reply.abort(); };
  QNetworkReply* reply = policy_.Start(*manager_, policy_.Request(source), std::move(handlers));
  // Owned by the reply, so a download dropped with this object also drops its temporary file.
  file->setParent(reply);

  connect(reply, &QNetworkReply::finished, this, [this, reply, file] {
    const bool ok = Finish(*reply, file->file);
    // Deleting the file now, not later with the reply, lets go of an unfinished one at once.
    delete file;
    reply->deleteLater();
    emit Finished(ok);
  });
}

void TDomEvent::SaveToFile(const QByteArray& bytes, const std::string& fileName) {
  QMetaObject::invokeMethod(
      this,
      [this, bytes, fileName] {
        emit Finished(!fileName.empty() && WriteNewFile(bytes, fileName));
      },
      Qt::QueuedConnection);
}

void TDomEvent::Fail() {
  QMetaObject::invokeMethod(
      this, [this] { emit Finished(false); }, Qt::QueuedConnection);
}
