#include "platform/ui/ProgramDoor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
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
bool SameUser(int socket) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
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

// A socket's descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits until fd is ready for events or deadline has passed; false then.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(deadline.remainingTime()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Sends all of text on the non-blocking socket fd before deadline.
bool SendAll(int fd, std::string_view text, const QDeadlineTimer& deadline) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      text.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// One start's connection through the door, answered as its words come; it is let go once it
// has had its say, when it says something else, or when it says nothing for long.
class ProgramDoor::Caller : public QObject {
 public:
  Caller(int fd, ProgramDoor* door) : QObject(door), fd_{fd}, door_(door) {
    connect(&notifier_, &QSocketNotifier::activated, this, &Caller::Hear);
    QTimer::singleShot(limits::kDoorRequestWait, this, &QObject::deleteLater);
  }

 private:
  void Hear() {
    char bytes[64];
    // A start hangs up as soon as it has said to go ahead: what it said before still counts.
    bool ended = false;
    while (!ended) {
      const ssize_t got = ::recv(fd_.get(), bytes, sizeof bytes, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) break;
      if (got <= 0) ended = true;
      if (got > 0) heard_.append(bytes, got);
      if (heard_.size() > 2 * static_cast<qsizetype>(sizeof kRequest)) return Leave();
    }
    const QByteArray request(kRequest);
    const QByteArray whole = request + kGoAhead;
    if (heard_ == request && !ended) {
      if (::send(fd_.get(), kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT) !=
          static_cast<ssize_t>(sizeof kAnswer - 1)) {
        Leave();
      }
      return;
    }
    if (whole.startsWith(heard_) && heard_ != whole && !ended) return;
    // After the exchange: whatever the window shows must not keep the start waiting.
    if (heard_ == whole) QTimer::singleShot(0, door_, &ProgramDoor::WindowWanted);
    Leave();
  }
  void Leave() {
    notifier_.setEnabled(false);
    deleteLater();
  }

  // The connection's descriptor, closed when the caller goes.
  struct Fd {
    int value;
    ~Fd() { ::close(value); }
    int get() const { return value; }
  } fd_;
  ProgramDoor* door_;
  QSocketNotifier notifier_{fd_.get(), QSocketNotifier::Read, this};
  QByteArray heard_;
};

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
  const QByteArray door = QFile::encodeName(path_);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (door.size() >= static_cast<int>(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, door.constData(), static_cast<std::size_t>(door.size()));
  const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return false;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A program too busy to take the call in time counts as none.
    if (errno != EAGAIN && errno != EINPROGRESS) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (!WaitFor(socket.get(), POLLOUT, deadline) ||
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return false;
    }
  }
  // A door another user made in a shared folder must not swallow this start.
  if (!SameUser(socket.get())) return false;
  if (!SendAll(socket.get(), kRequest, deadline)) return false;
  std::string answer;
  while (answer.size() < sizeof kAnswer - 1) {
    if (!WaitFor(socket.get(), POLLIN, deadline)) return false;
    char bytes[sizeof kAnswer];
    const ssize_t got = ::recv(socket.get(), bytes, sizeof kAnswer - 1 - answer.size(), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    answer.append(bytes, static_cast<std::size_t>(got));
  }
  return answer == kAnswer && SendAll(socket.get(), kGoAhead, deadline);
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
    new Caller(fd, this);
  }
}

#include "moc_ProgramDoor.cpp"
