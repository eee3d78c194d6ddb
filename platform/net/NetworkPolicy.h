#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <string>

#include "platform/files/PictureLimit.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;
class QUrl;

// How every download from a server goes, the picture's and the snapshot's alike: how far it may
// be redirected, how large and how slow it may be, which servers it trusts and where the user's
// credentials may go. Tests shorten the limits; the program uses them as they stand.
struct NetworkPolicy {
  // The most a body may bring; a stream's parts are held to it one by one.
  qint64 maxBodyBytes = kMaxPictureBytes;
  // How far the network thread may read ahead of the reader. Without a bound it reads a body
  // that never ends as fast as the server sends, faster than any size check can stop it.
  qint64 readAheadBytes = 1024 * 1024;
  int maxRedirects = 10;
  // Times one request may go out to one place: bare, with the credentials, and once more when
  // the server renews its nonce. A server that renews it again and again is refused.
  int maxSendsPerRequest = 3;
  // A download that receives nothing for this long is given up.
  std::chrono::milliseconds stallLimit{60'000};
  // However steadily it trickles, no download lasts longer than this.
  std::chrono::milliseconds timeLimit{300'000};

  // What a download under the policy hands back as it goes.
  struct Handlers {
    // Each piece of the body, in order, as it arrives.
    std::function<void(QNetworkReply& reply, const QByteArray& bytes)> onData;
    // Called at most once, when the download breaks a limit, with the reason in words for the
    // user; the caller then ends the reply.
    std::function<void(QNetworkReply& reply, const std::string& reason)> onBreach;
    // Whether a multipart/x-mixed-replace answer (a camera's live stream) is taken: it may then
    // go on for ever, beyond maxBodyBytes and the time limit, and the caller bounds its parts.
    // The stall limit still holds.
    bool streams = false;
  };

  // A GET request for url under the policy; callers may add headers before starting it.
  QNetworkRequest Request(const QUrl& url) const;

  // Starts request on manager and watches it: the body goes to onData until the reply
  // finishes, and onBreach hears of a body over maxBodyBytes, a stall, the time limit or a
  // request sent more than maxSendsPerRequest times before an answer.
  // Handlers are connected before the caller's, so onData has had every byte by the time the
  // caller sees finished. Credentials from the URL's user info go to its own host and port
  // only; a redirect elsewhere leaves them behind.
  QNetworkReply* Start(QNetworkAccessManager& manager, const QNetworkRequest& request,
                       Handlers handlers) const;

  // Whether a body of this many bytes is over the limit.
  bool TooLarge(qint64 bytes) const { return bytes > maxBodyBytes; }
  // The reason given for a body over the limit.
  std::string TooLargeReason() const;
};

// Whether reply answers as a live stream: a 200 whose Content-Type names a
// multipart/x-mixed-replace boundary. Any other status keeps every limit, whatever its type.
bool IsStream(const QNetworkReply& reply);

// A network access manager for downloads under the policy, following the system's proxy
// settings; owned by parent.
QNetworkAccessManager* NewNetworkAccessManager(QObject* parent);

// text with url's password, in any spelling the URL allows, replaced by "***".
QString WithoutPassword(QString text, const QUrl& url);
