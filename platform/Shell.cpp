#include "platform/Shell.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {

constexpr int kMaxRedirects = 5;
// A download that stalls this long is given up, so it cannot hold its temporary file forever.
constexpr int kStallTimeoutMs = 60'000;

bool IsHttp(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Whether the reply carries the content itself rather than an error page.
bool IsContent(const QNetworkReply* reply) {
  if (!IsHttp(reply->url())) return true;
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

bool WriteWhole(QSaveFile& file, const QByteArray& bytes) {
  return file.write(bytes) == bytes.size();
}

}  // namespace

void OpenUrlInBrowser(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

TDomEvent::TDomEvent(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

void TDomEvent::DownloadToFile(const std::string& url, const std::string& fileName) {
  const QUrl source(QString::fromStdString(url));
  if (!source.isValid() || !(IsHttp(source) || source.isLocalFile()) || fileName.empty()) {
    Fail();
    return;
  }
  // The content goes to a temporary file beside the target and is renamed over it when whole.
  // Unbuffered, so that a short write (a full disk) shows in write's count: a buffered
  // QSaveFile reports a cut file as committed whole.
  auto* file = new QSaveFile(QString::fromStdString(fileName));
  if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    delete file;
    Fail();
    return;
  }

  QNetworkRequest request(source);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setTransferTimeout(kStallTimeoutMs);
  QNetworkReply* reply = manager_->get(request);
  // Owned by the reply, so a download dropped with this object also drops its temporary file.
  file->setParent(reply);

  connect(reply, &QNetworkReply::readyRead, file, [reply, file] {
    // An error page is read and dropped; finished follows and discards the file.
    const QByteArray bytes = reply->readAll();
    if (IsContent(reply) && !WriteWhole(*file, bytes)) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, file] { Complete(reply, file); });
}

void TDomEvent::Fail() {
  QMetaObject::invokeMethod(
      this, [this] { emit Finished(false); }, Qt::QueuedConnection);
}

void TDomEvent::Complete(QNetworkReply* reply, QSaveFile* file) {
  bool ok = reply->error() == QNetworkReply::NoError && IsContent(reply);
  if (ok) ok = WriteWhole(*file, reply->readAll()) && file->commit();
  if (!ok) file->cancelWriting();
  // Deleting the file now, not later with the reply, removes an unfinished temporary at once.
  delete file;
  reply->deleteLater();
  emit Finished(ok);
}
