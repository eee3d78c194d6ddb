#include "platform/ui/ProgramDoor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/Limits.h"

namespace fs = std::filesystem;

namespace {

// What a start and the running program say, one line each: the start asks, the program says it
// is there, and the start, still waiting, says to go ahead. A start that gave up waiting has
// said nothing more, so a program that comes back from a hang opens no window for it.
constexpr char kRequest[] = "nanomiru window\n";
constexpr char kAnswer[] = "ok\n";
constexpr char kGoAhead[] = "go\n";
// The longest path a local socket's address holds.
constexpr int kMaxSocketPath = 107;

// The user's runtime folder when it is theirs alone, as it should be; otherwise the temporary
// folder, where the door's name carries the user's number.
QString DoorFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat status {};
  if (!runtime.isEmpty() && ::stat(runtime.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::getuid() && (status.st_mode & 077) == 0) {
    return QString::fromLocal8Bit(runtime);
  }
  return QDir::tempPath();
}

QString DoorPath(const std::string& settingsPath) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(fs::absolute(settingsPath, error), error);
  if (error) canonical = fs::absolute(settingsPath, error);
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(canonical.string()),
                                                   QCryptographicHash::Sha256)
                              .toHex()
                              .left(32);
  const QString name =
      QStringLiteral("nanomiru-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
  const QString inRuntime = DoorFolder() + "/" + name;
  return inRuntime.toLocal8Bit().size() <= kMaxSocketPath ? inRuntime
                                                          : QDir::tempPath() + "/" + name;
}

// Whether the process at the other end of a connected local socket is this user's.
bool SameUser(qintptr socket) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  return ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.uid == ::getuid();
}

// An exclusive lock on the file beside the door, so that starts at the same moment take turns
// at asking and opening; it waits until deadline at most.
class DoorLock {
 public:
  DoorLock(const QString& path, const QDeadlineTimer& deadline) {
    fd_ = ::open(QFile::encodeName(path + ".lock").constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (deadline.hasExpired()) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~DoorLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DoorLock(const DoorLock&) = delete;
  DoorLock& operator=(const DoorLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

ProgramDoor::ProgramDoor(const std::string& settingsPath, QObject* parent)
    : QObject(parent), path_(DoorPath(settingsPath)) {}

ProgramDoor::~ProgramDoor() {
  if (listening_ < 0) return;
  // The door goes with its program, unless a later start has put its own in its place.
  struct stat status {};
  const QByteArray path = QFile::encodeName(path_);
  if (::lstat(path.constData(), &status) == 0 && status.st_ino == door_) ::unlink(path.constData());
  ::close(listening_);
}

bool ProgramDoor::HandOverOrOpen() {
  const QDeadlineTimer deadline(limits::kRunningProgramWait.count());
  const DoorLock lock(path_, deadline);
  // Without the lock another start holds the door's turn for longer than a start may wait:
  // this one runs on its own, and leaves the door to that one.
  if (!lock.Held()) return false;
  if (AskRunning(static_cast<int>(deadline.remainingTime()))) return true;
  Open();
  return false;
}

bool ProgramDoor::AskRunning(int waitMs) {
  const QDeadlineTimer deadline(waitMs);
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
  // A door another user made in a shared folder must not swallow this start.
  if (!SameUser(socket.socketDescriptor())) return false;
  socket.write(kRequest);
  QByteArray answer;
  while (answer.size() < static_cast<int>(sizeof kAnswer) - 1) {
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
    answer += socket.readAll();
  }
  if (answer != kAnswer) return false;
  socket.write(kGoAhead);
  return socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
}

void ProgramDoor::Open() {
  // The socket is made where no one else can reach it, then takes the door's name in one step,
  // in place of whatever a program that is gone or did not answer left there.
  QTemporaryDir privateFolder(QFileInfo(path_).absolutePath() + "/.nanomiru-door-XXXXXX");
  if (!privateFolder.isValid()) return;
  const QByteArray made = QFile::encodeName(privateFolder.filePath(QStringLiteral("s")));
  const QByteArray door = QFile::encodeName(path_);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (made.size() >= static_cast<int>(sizeof address.sun_path)) return;
  std::memcpy(address.sun_path, made.constData(), static_cast<std::size_t>(made.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat status {};
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(made.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::rename(made.constData(), door.constData()) != 0 ||
      ::lstat(door.constData(), &status) != 0) {
    ::close(fd);
    return;
  }
  listening_ = fd;
  door_ = status.st_ino;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ProgramDoor::Admit);
}

void ProgramDoor::Admit() {
  int fd = -1;
  while ((fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
    if (!SameUser(fd)) {
      ::close(fd);
      continue;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
      ::close(fd);
      delete socket;
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this,
            [this, socket, heard = QByteArray()]() mutable { Answer(socket, heard); });
    // A caller that says nothing is let go, so none can hold a connection open.
    QTimer::singleShot(limits::kDoorRequestWait, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
  }
}

void ProgramDoor::Answer(QLocalSocket* socket, QByteArray& heard) {
  heard += socket->readAll();
  const QByteArray request(kRequest);
  const QByteArray whole = request + kGoAhead;
  if (heard == request) {
    socket->write(kAnswer);
    socket->flush();
    return;
  }
  if (whole.startsWith(heard) && heard != whole) return;
  // Goes once what was written has gone; the socket then deletes itself.
  socket->disconnectFromServer();
  // After the exchange: whatever the window shows must not keep the start waiting.
  if (heard == whole) QTimer::singleShot(0, this, &ProgramDoor::WindowWanted);
}

#include "moc_ProgramDoor.cpp"
