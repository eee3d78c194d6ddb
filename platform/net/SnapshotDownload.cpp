#include "platform/net/SnapshotDownload.h"

#include <QUrl>
#include <string_view>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/LocalFile.h"
#include "platform/net/HttpTransfer.h"
#include "platform/net/UrlCache.h"

namespace {

bool IsHttp(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Whether an answer carries the content itself rather than an error page.
bool IsContent(const HttpHead& head) {
  return head.status == 200;
}

// Snapshots get the permissions of any file the user creates.
constexpr mode_t kSnapshotMode = 0666;

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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

// One download in flight: its transfer and the file its content goes to, nameless until whole.
struct TDomEvent::Download {
  explicit Download(const std::string& fileName)
      : file(fileName, kSnapshotMode, AtomicFile::Existing::kKeep) {}
  AtomicFile file;
  std::unique_ptr<HttpTransfer> transfer;
};

TDomEvent::TDomEvent(QObject* parent, const NetworkPolicy& policy)
    : QObject(parent), policy_(policy) {}

// Downloads dropped with this object leave nothing behind.
TDomEvent::~TDomEvent() = default;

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
  try {
    downloads_.push_back(std::make_unique<Download>(fileName));
  } catch (const Error&) {
    Fail();
    return;
  }
  Download* download = downloads_.back().get();
  download->transfer = std::make_unique<HttpTransfer>(
      policy_, HttpTransfer::Handlers{
                   [this, download](const char* bytes, std::size_t size) {
                     // An error page is read and dropped; the completion then discards the file.
                     if (!IsContent(download->transfer->Head()) ||
                         download->file.Write(std::string_view(bytes, size))) {
                       return;
                     }
                     // No completion follows a stop: this one is queued, never run inside curl.
                     download->transfer->Stop();
                     QMetaObject::invokeMethod(
                         this, [this, download] { End(download, false); }, Qt::QueuedConnection);
                   },
                   [this, download](const std::string& failure) {
                     End(download, failure.empty() && IsContent(download->transfer->Head()));
                   }});
  download->transfer->Start(url);
}

void TDomEvent::End(Download* download, bool ok) {
  if (ok) {
    try {
      download->file.Commit();
    } catch (const Error&) {
      ok = false;
    }
  }
  // Dropping the download lets go of an unfinished file at once.
  downloads_.remove_if([download](const auto& candidate) { return candidate.get() == download; });
  emit Finished(ok);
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
