#include "tests/support/RealServers.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include "tests/support/Patience.h"

namespace {

// A port of 127.0.0.1 that nobody listens on now.
quint16 FreePort() {
  // The kernel picks the port, and probe gives it up on return so that the server can bind it. 0
  // means that none was found.
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost)) return 0;
  return probe.serverPort();
}

// Whether something listens on 127.0.0.1:port, read from the kernel's table so that a server
// taking one client only is not used up by asking.
bool Listening(quint16 port) {
  QFile table("/proc/net/tcp");
  if (!table.open(QIODevice::ReadOnly)) return false;
  const QByteArray local =
      "0100007F:" + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields[1] == local && fields[3] == "0A") return true;
  }
  return false;
}

// Waits until process listens on port, or has ended, or the wait is over.
bool WaitForListener(QProcess& process, quint16 port) {
  const QDeadlineTimer deadline(ServerWaitMs());
  while (!deadline.hasExpired()) {
    if (Listening(port)) return true;
    if (process.state() == QProcess::NotRunning) return false;
    // Handling events lets QProcess notice that the program has ended, which the state check above
    // depends on.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
  return false;
}

bool WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Starts program in a process group of its own, so that stopping it also stops what it starts;
// it is told to stop when the test ends in any way. Its output is read only with readOutput.
void StartGroup(QProcess& process, const QString& program, const QStringList& arguments,
                bool readOutput = false) {
  // Runs in the child between fork and exec, so only async-signal-safe calls belong here. The new
  // group's id equals the child's process id, which StopGroup uses. The death signal follows the
  // thread that started the child, so that thread has to live as long as the server.
  process.setChildProcessModifier([] {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
  });
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Output nobody reads would pile up in QProcess, so it is discarded unless the caller wants it.
  if (!readOutput) process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, arguments);
  // A failed start is not reported here; the callers' waits see it as a process that is not
  // running.
  process.waitForStarted(ServerWaitMs());
}

void StopGroup(QProcess& process) {
  // The process id is 0 when nothing runs, and kill with 0 would signal the test's own group.
  if (process.state() == QProcess::NotRunning) return;
  ::kill(-static_cast<pid_t>(process.processId()), SIGTERM);
  if (!process.waitForFinished(ServerWaitMs())) {
    ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(ServerWaitMs());
  }
}

QString Executable(const QString& name) {
  // Searches these folders instead of PATH, which often lacks the sbin ones for ordinary users.
  // Empty when the program is not there.
  return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

QString HostUrl(quint16 port, const QString& path, const QString& userInfo) {
  // Joined, not formatted: a percent-encoded password must not meet QString::arg.
  const QString user = userInfo.isEmpty() ? QString() : userInfo + "@";
  return "http://" + user + "127.0.0.1:" + QString::number(port) + path;
}

}  // namespace

int ServerWaitMs() {
  return PatienceMs(30'000);
}

NginxServer::NginxServer(const QString& user, const QString& password,
                         std::optional<SelfSignedKey> key)
    : key_(key) {
  const QString nginx = Executable("nginx");
  port_ = FreePort();
  const QString dir = root_.path();
  if (nginx.isEmpty() || port_ == 0 || !QDir().mkpath(Root() + "/private") ||
      !QDir().mkpath(Root() + "/cgi-bin")) {
    return;
  }
  const QByteArray config = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
error_log %1/error.log;
pid %1/nginx.pid;
events { worker_connections 64; }
http {
  log_format statuses '$uri $status';
  access_log %1/access.log statuses;
  client_body_temp_path %1/tmp-body;
  proxy_temp_path %1/tmp-proxy;
  fastcgi_temp_path %1/tmp-fastcgi;
  uwsgi_temp_path %1/tmp-uwsgi;
  scgi_temp_path %1/tmp-scgi;
  types { image/jpeg jpg jpeg; text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%2%4;
    ssl_certificate %1/certificate.pem;
    ssl_certificate_key %1/key.pem;
    root %3;
    # Scripts that answer with a picture, as cameras' snapshot URLs do.
    location /cgi-bin/ {
      types { }
      default_type image/jpeg;
    }
    location /private/ {
      auth_basic "camera";
      auth_basic_user_file %1/htpasswd;
    }
  }
}
)")
                                .arg(dir)
                                .arg(port_)
                                .arg(Root())
                                .arg(key ? " ssl" : "")
                                .toUtf8();
  // The files are there also for plain HTTP, which never reads them.
  const SelfSignedKey tlsKey = key.value_or(SelfSignedKey::kFirst);
  if (!WriteText(dir + "/nginx.conf", config) ||
      !WriteText(dir + "/htpasswd", (user + ":{PLAIN}" + password + "\n").toUtf8()) ||
      !WriteText(dir + "/certificate.pem", SelfSignedCertificatePem(tlsKey)) ||
      !WriteText(dir + "/key.pem", SelfSignedPrivateKeyPem(tlsKey))) {
    return;
  }
  running_ = Start();
}

// Uses the files and port already there, so Restart brings the server back at the same URL.
bool NginxServer::Start() {
  const QString dir = root_.path();
  StartGroup(process_, Executable("nginx"), {"-p", dir, "-c", dir + "/nginx.conf"});
  return WaitForListener(process_, port_);
}

bool NginxServer::Restart(SelfSignedKey key) {
  return Restart(SelfSignedCertificatePem(key), SelfSignedPrivateKeyPem(key));
}

bool NginxServer::Restart(const QByteArray& certificatePem, const QByteArray& keyPem) {
  // The old server has to go first, since the new one takes over its port and process_. Without a
  // key the server was plain HTTP: the result is false and the server stays stopped.
  StopGroup(process_);
  const QString dir = root_.path();
  running_ = key_ && WriteText(dir + "/certificate.pem", certificatePem) &&
             WriteText(dir + "/key.pem", keyPem) && Start();
  return running_;
}

NginxServer::~NginxServer() {
  StopGroup(process_);
}

QString NginxServer::Url(const QString& path, const QString& userInfo) const {
  const QString url = HostUrl(port_, path, userInfo);
  // Replaces the first four characters, "http", and keeps the rest from "://" on.
  return key_ ? "https" + url.mid(4) : url;
}

// Reads back the lines of the "statuses" log format, such as "/cam.jpg 200", in the order they
// were logged. nginx's $uri is decoded and has no query, so path has to be given that way too. No
// log yet gives an empty list.
QList<int> NginxServer::Statuses(const QString& path) const {
  QFile log(root_.path() + "/access.log");
  QList<int> statuses;
  if (!log.open(QIODevice::ReadOnly)) return statuses;
  for (const QByteArray& line : log.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() == 2 && fields[0] == path.toUtf8()) statuses << fields[1].toInt();
  }
  return statuses;
}

LighttpdServer::LighttpdServer(const QString& user, const QString& password,
                               const QString& algorithm) {
  const QString lighttpd = Executable("lighttpd");
  port_ = FreePort();
  const QString dir = root_.path();
  if (lighttpd.isEmpty() || port_ == 0 || !QDir().mkpath(Root() + "/private")) return;
  const QByteArray config = QStringLiteral(R"(server.document-root = "%3"
server.port = %2
server.bind = "127.0.0.1"
server.errorlog = "%1/error.log"
server.modules = ("mod_auth", "mod_authn_file")
mimetype.assign = (".jpg" => "image/jpeg", ".html" => "text/html")
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "%1/htdigest"
auth.require = ("/private/" => ("method" => "digest", "algorithm" => "%4", "realm" => "camera", "require" => "valid-user"))
)")
                                .arg(dir)
                                .arg(port_)
                                .arg(Root())
                                .arg(algorithm)
                                .toUtf8();
  // A digest file line is user:realm:hash, the hash being taken over user:realm:password. The
  // realm must equal the one in the configuration above, or no password matches. An algorithm
  // other than "SHA-256" is hashed with MD5.
  const QByteArray realmPart = (user + ":camera:").toUtf8();
  const QByteArray hash =
      QCryptographicHash::hash(realmPart + password.toUtf8(), algorithm == "SHA-256"
                                                                  ? QCryptographicHash::Sha256
                                                                  : QCryptographicHash::Md5)
          .toHex();
  if (!WriteText(dir + "/lighttpd.conf", config) ||
      !WriteText(dir + "/htdigest", realmPart + hash + "\n")) {
    return;
  }
  // -D keeps lighttpd in the foreground, so the process watched and stopped is the server itself.
  StartGroup(process_, lighttpd, {"-D", "-f", dir + "/lighttpd.conf"});
  running_ = WaitForListener(process_, port_);
}

LighttpdServer::~LighttpdServer() {
  StopGroup(process_);
}

QString LighttpdServer::Url(const QString& path, const QString& userInfo) const {
  return HostUrl(port_, path, userInfo);
}

FfmpegCamera FfmpegCamera::Stream(int width, int height, int fps, bool octetStream) {
  FfmpegCamera camera;
  camera.port_ = FreePort();
  camera.url_ = HostUrl(camera.port_, "/stream", {});
  const QString source =
      QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(width).arg(height).arg(fps);
  // ffmpeg serves one client per run; the loop takes the next one, as a camera would. The shell
  // waits in the background so that a stop reaches it at once, and takes ffmpeg with it.
  const QString command =
      QStringLiteral(
          "trap 'trap - TERM; kill 0; exit' TERM; while :; do "
          "ffmpeg -nostdin -hide_banner -loglevel quiet -re -f lavfi -i %1 -c:v mjpeg -q:v 5 "
          "-f mpjpeg %3 -listen 1 http://127.0.0.1:%2/stream 2>/dev/null & wait $!; "
          "sleep 0.05; done")
          .arg(source)
          .arg(camera.port_)
          .arg(octetStream ? "" : "-content_type 'multipart/x-mixed-replace;boundary=ffmpeg'");
  if (Executable("ffmpeg").isEmpty() || camera.port_ == 0) return camera;
  camera.Start({"-c", command});
  return camera;
}

FfmpegCamera FfmpegCamera::Pictures(const QString& file, int fps, bool atomic) {
  FfmpegCamera camera;
  camera.url_ = QStringLiteral("file://") + file;
  if (Executable("ffmpeg").isEmpty()) return camera;
  // exec replaces the shell with ffmpeg, so stopping the process reaches it directly. -update 1
  // writes each picture over the last one; with atomic off, a reader can meet a half-written file.
  // The file name goes in last, so a % in it is not taken for a placeholder, and it must hold no
  // single quote.
  const QString command = QStringLiteral(
                              "exec ffmpeg -nostdin -hide_banner -loglevel quiet -re -f lavfi -i "
                              "testsrc2=size=320x240:rate=%1 "
                              "-c:v mjpeg -q:v 5 -f image2 -update 1 -atomic_writing %2 -y '%3'")
                              .arg(fps)
                              .arg(atomic ? 1 : 0)
                              .arg(file);
  camera.Start({"-c", command});
  // Ready once the first picture is there.
  const QDeadlineTimer deadline(ServerWaitMs());
  while (!deadline.hasExpired() && QFile(file).size() == 0 &&
         camera.process_->state() != QProcess::NotRunning) {
    QThread::msleep(20);
  }
  // Start had already set this to true, as a camera without a port has no listener to wait for;
  // the first picture decides instead.
  camera.running_ = QFile(file).size() > 0;
  return camera;
}

void FfmpegCamera::Start(const QStringList& arguments) {
  StartGroup(*process_, "/bin/sh", arguments);
  running_ = port_ == 0 || WaitForListener(*process_, port_);
}

// Each client uses up one ffmpeg run, so before connecting again a test waits here for the next
// run to listen.
bool FfmpegCamera::WaitUntilListening() {
  return port_ != 0 && WaitForListener(*process_, port_);
}

FfmpegCamera::~FfmpegCamera() {
  if (process_) StopGroup(*process_);
}

// Port 0 leaves the choice of port to the script, which then names its ports on the "ready" line.
RtspCamera::RtspCamera() {
  Start(0);
}

RtspCamera::~RtspCamera() {
  StopGroup(*process_);
}

void RtspCamera::Start(quint16 port) {
  const QString python = "/usr/bin/python3";
  if (!QFileInfo::exists(python)) return;
  process_ = std::make_unique<QProcess>();
  StartGroup(
      *process_, python,
      {NANOMIRU_RTSP_CAMERA, "--clips", NANOMIRU_RTSP_CLIPS, "--port", QString::number(port)},
      true);
  // Making the clips the first time takes a few seconds.
  const QDeadlineTimer deadline(ServerWaitMs() * 2);
  while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning) {
    process_->waitForReadyRead(50);
    ReadOutput();
    // Url takes the first port, SecretUrl the second, or the third for digest, so all three are
    // needed.
    if (ports_.size() == 3) break;
  }
  running_ = ports_.size() == 3;
}

void RtspCamera::ReadOutput() {
  // Takes whole lines only; a half-received one stays buffered for the next call. "ready 5001 5002
  // 5003" replaces the ports, "teardown" adds one to the count, and other lines are dropped.
  while (process_->canReadLine()) {
    const QList<QByteArray> words = process_->readLine().trimmed().split(' ');
    if (words.value(0) == "ready") {
      ports_.clear();
      for (qsizetype i = 1; i < words.size(); ++i) ports_ << quint16(words[i].toUInt());
    } else if (words.value(0) == "teardown") {
      ++teardowns_;
    }
  }
}

void RtspCamera::Restart() {
  // Read before the list is cleared, to ask for the same first port again. Clearing makes Start
  // wait for the new "ready" line instead of accepting the old three ports. The teardown count
  // carries on.
  const quint16 port = ports_.value(0);
  StopGroup(*process_);
  ports_.clear();
  running_ = false;
  Start(port);
}

// Keeps ports_, so Url still names the address where the camera was.
void RtspCamera::Stop() {
  StopGroup(*process_);
  running_ = false;
}

QString RtspCamera::Url(const QString& mount) const {
  return "rtsp://127.0.0.1:" + QString::number(ports_.value(0)) + mount;
}

QString RtspCamera::SecretUrl(bool digest, const QString& userInfo) const {
  return "rtsp://" + userInfo + "@127.0.0.1:" + QString::number(ports_.value(digest ? 2 : 1)) +
         "/secret";
}

int RtspCamera::Teardowns() {
  // Fetches what has already arrived without waiting, so a teardown still on its way is counted by
  // a later call. The count covers the object's whole life.
  process_->waitForReadyRead(0);
  ReadOutput();
  return teardowns_;
}
