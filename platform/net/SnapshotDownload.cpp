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
#include "platform/net/UrlText.h"

namespace {

bool IsHttp(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Whether the reply carries the content itself rather than an error page.
bool IsContent(const QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// Every JPEG file starts with this marker; a snapshot is nothing else.
const QByteArray kJpegStart = QByteArrayLiteral("\xFF\xD8");
const char* const kNotJpeg = "JPEG ではありません";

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
  QByteArray start;     // the content's first bytes, as far as kJpegStart reaches
  std::string refusal;  // why the download was ended before its end, if it was
};

// Names file when reply brought a JPEG whole (the network policy has passed every byte on by
// the time it finishes); otherwise why not.
std::string Finish(QNetworkReply& reply, DownloadFile& download) {
  if (!download.refusal.empty()) return download.refusal;
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply.error() != QNetworkReply::NoError && status < 400) {
    const QString text = WithoutPassword(reply.errorString(), reply.request().url());
    return MaskUrlPassword(WithoutPassword(text, reply.url()).toStdString());
  }
  if (!IsContent(&reply)) return "HTTP " + std::to_string(status);
  if (download.start != kJpegStart) return kNotJpeg;
  try {
    download.file.Commit();
    return {};
  } catch (const Error& error) {
    return error.what();
  }
}

// Puts bytes into a new file at fileName; why not when it cannot be written.
std::string WriteNewFile(const QByteArray& bytes, const std::string& fileName) {
  try {
    AtomicFile file(fileName, kSnapshotMode, AtomicFile::Existing::kKeep);
    file.Write(View(bytes));
    file.Commit();
    return {};
  } catch (const Error& error) {
    return error.what();
  }
}

// Copies the local file url names (the one the viewer shows, see LookupCacheFile) into a new
// file at fileName; why not when it is missing, no regular file, too large or cannot be written.
std::string CopyLocalFile(const std::string& url, const std::string& fileName) {
  try {
    return WriteNewFile(ReadPictureFile(LookupCacheFile(url)), fileName);
  } catch (const Error& error) {
    return error.what();
  }
}

}  // namespace

TDomEvent::TDomEvent(QObject* parent, const NetworkPolicy& policy)
    : QObject(parent), manager_(NewNetworkAccessManager(this)), policy_(policy) {}

void TDomEvent::DownloadToFile(const std::string& url, const std::string& fileName) {
  if (fileName.empty()) {
    EndLater(fileName, "保存先がありません");
    return;
  }
  if (IsFileUrl(url)) {
    QMetaObject::invokeMethod(
        this, [this, url, fileName] { End(fileName, CopyLocalFile(url, fileName)); },
        Qt::QueuedConnection);
    return;
  }
  const QUrl source(QString::fromStdString(url));
  if (!source.isValid() || !IsHttp(source)) {
    EndLater(fileName, "保存できないURLです: " + MaskUrlPassword(url));
    return;
  }
  // The content goes to a file without a name in the target's folder, named when whole.
  DownloadFile* file = nullptr;
  try {
    file = new DownloadFile(fileName);
  } catch (const Error& error) {
    EndLater(fileName, error.what());
    return;
  }

  NetworkPolicy::Handlers handlers;
  const auto refuse = [file](QNetworkReply& reply, const std::string& reason) {
    file->refusal = reason;
    reply.abort();
  };
  handlers.onData = [file, refuse, fileName](QNetworkReply& reply, const QByteArray& bytes) {
    // An error page is read and dropped; finished follows and discards the file.
    if (!IsContent(&reply)) return;
    file->start += bytes.left(kJpegStart.size() - file->start.size());
    if (file->start != kJpegStart.left(file->start.size())) {
      refuse(reply, kNotJpeg);
    } else if (!file->file.Write(View(bytes))) {
      refuse(reply, fileName + " に書き込めません");
    }
  };
  handlers.onBreach = refuse;
  QNetworkReply* reply = policy_.Start(*manager_, policy_.Request(source), std::move(handlers));
  // Owned by the reply, so a download dropped with this object also drops its temporary file.
  file->setParent(reply);

  connect(reply, &QNetworkReply::finished, this, [this, reply, file, fileName] {
    const std::string failure = Finish(*reply, *file);
    // Deleting the file now, not later with the reply, lets go of an unfinished one at once.
    delete file;
    reply->deleteLater();
    End(fileName, failure);
  });
}

void TDomEvent::SaveToFile(const QByteArray& bytes, const std::string& fileName) {
  QMetaObject::invokeMethod(
      this,
      [this, bytes, fileName] {
        if (fileName.empty()) return End(fileName, "保存先がありません");
        if (!bytes.startsWith(kJpegStart)) return End(fileName, kNotJpeg);
        End(fileName, WriteNewFile(bytes, fileName));
      },
      Qt::QueuedConnection);
}

void TDomEvent::End(const std::string& fileName, const std::string& reason) {
  failure_ = reason.empty() ? std::string()
                            : "スナップショットを保存できません: " + fileName + " (" + reason + ")";
  emit Finished(reason.empty());
  failure_.clear();
}

void TDomEvent::EndLater(const std::string& fileName, const std::string& reason) {
  QMetaObject::invokeMethod(
      this, [this, fileName, reason] { End(fileName, reason); }, Qt::QueuedConnection);
}
