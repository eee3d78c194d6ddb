#include "platform/net/SnapshotDownload.h"

#include <QUrl>
#include <string_view>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/LocalFile.h"
#include "platform/net/HttpTransfer.h"
#include "platform/net/UrlCache.h"
#include "platform/net/UrlText.h"

namespace {

bool IsHttp(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Whether an answer carries the content itself rather than an error page.
bool IsContent(const HttpHead& head) {
  return head.status == 200;
}

// Every JPEG file starts with this marker; a snapshot is nothing else.
const QByteArray kJpegStart = QByteArrayLiteral("\xFF\xD8");
const char* const kNotJpeg = "JPEG ではありません";

// Snapshots get the permissions of any file the user creates.
constexpr mode_t kSnapshotMode = 0666;

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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

// One download in flight: its transfer and the file its content goes to, nameless until whole.
struct TDomEvent::Download {
  explicit Download(const std::string& fileName)
      : fileName(fileName), file(fileName, kSnapshotMode, AtomicFile::Existing::kKeep) {}
  std::string fileName;
  AtomicFile file;
  QByteArray start;     // the content's first bytes, as far as kJpegStart reaches
  std::string refusal;  // why the download was ended before its end, if it was
  std::unique_ptr<HttpTransfer> transfer;
};

TDomEvent::TDomEvent(QObject* parent, const NetworkPolicy& policy)
    : QObject(parent), policy_(policy) {}

// Downloads dropped with this object leave nothing behind.
TDomEvent::~TDomEvent() = default;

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
  const QUrl source(QString::fromStdString(WithUserInfoAtsEncoded(url)));
  if (!source.isValid() || !IsHttp(source)) {
    EndLater(fileName, "保存できないURLです: " + MaskUrlPassword(url));
    return;
  }
  // The content goes to a file without a name in the target's folder, named when whole.
  try {
    downloads_.push_back(std::make_unique<Download>(fileName));
  } catch (const Error& error) {
    EndLater(fileName, error.what());
    return;
  }
  Download* download = downloads_.back().get();
  download->transfer = std::make_unique<HttpTransfer>(
      policy_, HttpTransfer::Handlers{
                   [this, download](const char* bytes, std::size_t size) {
                     Take(download, std::string_view(bytes, size));
                   },
                   [this, download](const std::string& failure) { Finish(download, failure); }});
  download->transfer->SetPins(pins_);
  download->transfer->Start(url);
}

void TDomEvent::Take(Download* download, std::string_view bytes) {
  // An error page is read and dropped; the completion then discards the file.
  if (!IsContent(download->transfer->Head())) return;
  const auto wanted = static_cast<std::size_t>(kJpegStart.size() - download->start.size());
  download->start +=
      QByteArray(bytes.data(), static_cast<qsizetype>(std::min(wanted, bytes.size())));
  if (download->start != kJpegStart.left(download->start.size())) {
    download->refusal = kNotJpeg;
  } else if (!download->file.Write(bytes)) {
    download->refusal = download->fileName + " に書き込めません";
  } else {
    return;
  }
  // No completion follows a stop: this one is queued, never run inside the transfer.
  download->transfer->Stop();
  QMetaObject::invokeMethod(
      this, [this, download] { Finish(download, download->refusal); }, Qt::QueuedConnection);
}

void TDomEvent::Finish(Download* download, const std::string& failure) {
  std::string reason = failure;
  const int status = download->transfer->Head().status;
  if (reason.empty() && !IsContent(download->transfer->Head())) {
    reason = "HTTP " + std::to_string(status);
  }
  if (reason.empty() && download->start != kJpegStart) reason = kNotJpeg;
  if (reason.empty()) {
    try {
      download->file.Commit();
    } catch (const Error& error) {
      reason = error.what();
    }
  }
  const std::string fileName = download->fileName;
  // Dropping the download lets go of an unfinished file at once.
  downloads_.remove_if([download](const auto& candidate) { return candidate.get() == download; });
  End(fileName, MaskUrlPassword(reason));
}

void TDomEvent::SaveToFile(const QByteArray& bytes, const std::string& fileName) {
  QMetaObject::invokeMethod(
      this,
      [this, bytes, fileName] {
        if (fileName.empty()) return End(fileName, "保存先がありません");
        if (bytes.isEmpty()) return End(fileName, "保存する画像がまだ届いていません");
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

#include "moc_SnapshotDownload.cpp"
