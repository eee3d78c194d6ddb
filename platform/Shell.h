#pragma once

#include <QObject>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Asks the desktop to open url in the user's default browser; a failure is ignored.
void OpenUrlInBrowser(const std::string& url);

// Saves what a URL points to into a file, in the background.
class TDomEvent : public QObject {
  Q_OBJECT
 public:
  explicit TDomEvent(QObject* parent = nullptr);

  // Starts copying url's content (http, https or file) into fileName and returns at once. The
  // file appears, replacing any earlier one whole, only after a complete good download (HTTP
  // 200, after at most a few redirects); a failed one leaves nothing behind. Each call is an
  // independent download followed by exactly one Finished, never from inside this call.
  void DownloadToFile(const std::string& url, const std::string& fileName);

 signals:
  // One download ended: ok when its file is now in place.
  void Finished(bool ok);

 private:
  void Fail();
  void Complete(QNetworkReply* reply, QSaveFile* file);

  QNetworkAccessManager* manager_;
};
