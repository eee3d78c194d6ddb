#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "tests/support/SelfSignedTls.h"

// Real servers from the system's packages, run on 127.0.0.1 as child processes from a
// configuration the test writes, as a user's camera or web server would be. Each stops with
// its object. When the program is not installed, Available() is false (tests then skip).

// How long a test waits for something a server should do soon, grown on a slow machine.
int ServerWaitMs();

// nginx serving a folder: static pictures with validators (ETag, Last-Modified: 304s),
// everything under "/cgi-bin/" as image/jpeg whatever its name, and "/private/" behind Basic
// authentication.
// With a self-signed key it speaks only HTTPS, with that key's certificate, as most cameras do.
class NginxServer {
 public:
  NginxServer(const QString& user, const QString& password,
              std::optional<SelfSignedKey> key = std::nullopt);
  ~NginxServer();
  bool Available() const { return running_; }
  // The folder served as "/".
  QString Root() const { return root_.path() + "/www"; }
  // "http[s]://[userInfo@]127.0.0.1:PORT" + path.
  QString Url(const QString& path, const QString& userInfo = {}) const;
  // The statuses nginx logged for path so far, oldest first.
  QList<int> Statuses(const QString& path) const;
  // Stops the HTTPS server and starts it again on the same port with key's certificate, as a
  // camera whose certificate was made anew (or another machine at its address).
  bool Restart(SelfSignedKey key);
  // The same with the certificate and private key given in PEM form (one an authority signed).
  bool Restart(const QByteArray& certificatePem, const QByteArray& keyPem);

 private:
  bool Start();

  QTemporaryDir root_;
  QProcess process_;
  quint16 port_ = 0;
  std::optional<SelfSignedKey> key_;
  bool running_ = false;
};

// lighttpd serving a folder, with "/private/" behind Digest authentication by algorithm ("MD5"
// or "SHA-256").
class LighttpdServer {
 public:
  LighttpdServer(const QString& user, const QString& password, const QString& algorithm = "MD5");
  ~LighttpdServer();
  bool Available() const { return running_; }
  QString Root() const { return root_.path() + "/www"; }
  QString Url(const QString& path, const QString& userInfo = {}) const;

 private:
  QTemporaryDir root_;
  QProcess process_;
  quint16 port_ = 0;
  bool running_ = false;
};

// ffmpeg as a live camera: its test pattern as an MJPEG stream (multipart/x-mixed-replace,
// one client, from "-listen 1"), or written again and again into one JPEG file.
class FfmpegCamera {
 public:
  // A stream of width × height at fps on "/stream"; it starts listening before this returns.
  // With octetStream its Content-Type is ffmpeg's own, application/octet-stream.
  static FfmpegCamera Stream(int width, int height, int fps, bool octetStream = false);
  // The picture rewritten into file fps times a second: with atomic, each version is written
  // beside and renamed over the last; otherwise the file is rewritten in place.
  static FfmpegCamera Pictures(const QString& file, int fps, bool atomic);

  FfmpegCamera(FfmpegCamera&&) = default;
  ~FfmpegCamera();
  bool Available() const { return running_; }
  QString Url() const { return url_; }
  // Waits until the stream takes its next client (after the last one left); false if it
  // does not within ServerWaitMs().
  bool WaitUntilListening();

 private:
  FfmpegCamera() = default;
  void Start(const QStringList& arguments);

  std::unique_ptr<QProcess> process_ = std::make_unique<QProcess>();
  quint16 port_ = 0;
  QString url_;
  bool running_ = false;
};

// GStreamer's RTSP server (rtsp_camera.py beside this file lists its mounts), serving short
// clips that ffmpeg encodes once into the build folder: open mounts on one port, "/secret" on
// two more behind Basic and Digest authentication (user "cam", password Password()).
class RtspCamera {
 public:
  RtspCamera();
  ~RtspCamera();
  bool Available() const { return running_; }
  static QString Password() { return "se@cr!t^"; }
  // "rtsp://127.0.0.1:PORT" + mount on the open server.
  QString Url(const QString& mount) const;
  // "/secret" behind Digest (digest) or Basic authentication, with "user:password" userInfo.
  QString SecretUrl(bool digest, const QString& userInfo) const;
  // How many TEARDOWN requests the servers have had.
  int Teardowns();
  // Ends the servers, as a camera that goes away.
  void Stop();
  // Stops the servers and starts them again on the same open port, as a camera that reboots.
  void Restart();

 private:
  void Start(quint16 port);
  void ReadOutput();

  std::unique_ptr<QProcess> process_ = std::make_unique<QProcess>();
  QList<quint16> ports_;
  int teardowns_ = 0;
  bool running_ = false;
};
