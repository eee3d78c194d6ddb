#pragma once

// The window's `DomEvent1`: the snapshot download.

#include <QObject>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/HttpTransfer.h"
#include "platform/net/NetworkPolicy.h"

// Saves what a URL points to into a file, in the background.
class TDomEvent : public QObject {
  Q_OBJECT
 public:
  // Downloads follow policy; the program keeps the standard one.
  explicit TDomEvent(QObject* parent = nullptr, const NetworkPolicy& policy = {});
  ~TDomEvent() override;

  // Starts copying url's content (http, https or file) into fileName and returns at once. The
  // file appears whole, only after a complete good download (HTTP 200 within the policy's
  // limits, of a JPEG; for a file URL, the regular file the viewer shows); a failed one leaves
  // nothing behind. Nothing existing is ever replaced or written through: while fileName is taken,
  // the file gets fileName with "-2", "-3", … before its extension. Each call is an independent
  // download followed by exactly one Finished, never from inside this call.
  void DownloadToFile(const std::string& url, const std::string& fileName);

  // Saves bytes into fileName as DownloadToFile saves a download: whole or not at all, only a
  // JPEG, never replacing anything, followed by exactly one Finished, never from inside this call.
  // No bytes at all fail as a picture that has not come yet.
  void SaveToFile(const QByteArray& bytes, const std::string& fileName);

  // Every https request's server is checked against the key pins gives for it (see
  // HttpTransfer::SetPins), from the next download on.
  void SetPins(HttpTransfer::PinLookup pins) { pins_ = std::move(pins); }

  // While Finished(false) is being emitted: the file's path and why it was not saved, in words
  // for the user (no password in them); empty at any other time.
  const std::string& Failure() const { return failure_; }

 signals:
  // One download ended: ok when its file is now in place.
  void Finished(bool ok);

 private:
  // Emits Finished for a download to fileName that failed for reason, or succeeded when empty.
  void End(const std::string& fileName, const std::string& reason);
  // End, queued: never from inside the call that started the download.
  void EndLater(const std::string& fileName, const std::string& reason);

  struct Download;

  // Takes a piece of download's body into its file, or ends the download when it cannot.
  void Take(Download* download, std::string_view bytes);
  // Ends download, whose transfer failed for failure or completed when it is empty: names its
  // file when it brought a JPEG whole.
  void Finish(Download* download, const std::string& failure);

  NetworkPolicy policy_;
  HttpTransfer::PinLookup pins_;
  std::list<std::unique_ptr<Download>> downloads_;  // in flight
  std::string failure_;
};
