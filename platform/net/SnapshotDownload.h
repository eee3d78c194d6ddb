#pragma once

// The window's `DomEvent1`: the snapshot download.

#include <QObject>
#include <string>

#include "platform/net/NetworkPolicy.h"

class QNetworkAccessManager;
class QNetworkReply;

// Saves what a URL points to into a file, in the background.
class TDomEvent : public QObject {
  Q_OBJECT
 public:
  // Downloads follow policy; the program keeps the standard one.
  explicit TDomEvent(QObject* parent = nullptr, const NetworkPolicy& policy = {});

  // Starts copying url's content (http, https or file) into fileName and returns at once. The
  // file appears whole, only after a complete good download (HTTP 200 within the policy's
  // limits; for a file URL, the regular file the viewer shows); a failed one leaves nothing
  // behind. Nothing existing is ever replaced or written through: while fileName is taken, the
  // file gets fileName with "-2", "-3", … before its extension. Each call is an independent
  // download followed by exactly one Finished, never from inside this call.
  void DownloadToFile(const std::string& url, const std::string& fileName);

  // Saves bytes into fileName as DownloadToFile saves a download: whole or not at all, never
  // replacing anything, followed by exactly one Finished, never from inside this call.
  void SaveToFile(const QByteArray& bytes, const std::string& fileName);

 signals:
  // One download ended: ok when its file is now in place.
  void Finished(bool ok);

 private:
  void Fail();

  QNetworkAccessManager* manager_;
  NetworkPolicy policy_;
};
