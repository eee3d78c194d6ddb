#include "tests/support/UnreadableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <string>

namespace {

// Sends text to whatever opens the FIFO for reading first; a reader that is gone by then makes
// the write fail, which must not end the test.
void FeedFifo(const QByteArray& path, const QByteArray& text) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, text.constData(), text.size());
  ::close(fd);
}

}  // namespace

QStringList UnreadableFile::Kinds() {
  return {"FIFO",   "link to /dev/zero", "link to /dev/null", "link to itself",
          "folder", "over the limit",    "no read permission"};
}

UnreadableFile::UnreadableFile(const QString& path, const QString& kind, qint64 limit)
    : path_(QFile::encodeName(path)) {
  bool made = false;
  if (kind == "FIFO") {
    made = ::mkfifo(path_.constData(), 0600) == 0;
    // A handle that is no reader: it finds the FIFO at the end even if something took its name.
    if (made) fifoHandle_ = ::open(path_.constData(), O_PATH | O_CLOEXEC);
    if (fifoHandle_ >= 0) fifoWriter_ = std::thread(FeedFifo, path_, FifoText());
  } else if (kind == "link to /dev/zero" || kind == "link to /dev/null") {
    made = ::symlink(kind.mid(8).toUtf8().constData(), path_.constData()) == 0;
  } else if (kind == "link to itself") {
    made = ::symlink(path_.constData(), path_.constData()) == 0;
  } else if (kind == "folder") {
    made = QDir().mkdir(path);
  } else if (kind == "over the limit" || kind == "no read permission") {
    QFile file(path);
    made = file.open(QIODevice::WriteOnly) &&
           file.write("[Channel]\nURL2=http://kept.example/a.jpg\n") > 0 &&
           (kind != "over the limit" || file.resize(limit + 1));
    file.close();
    if (made && kind == "no read permission") {
      made = ::chmod(path_.constData(), 0200) == 0;
      if (made && ::access(path_.constData(), R_OK) == 0) {
        skipReason_ = "running with permission to read any file";
      }
    }
  }
  if (!made) qFatal("cannot make a %s at %s", qPrintable(kind), path_.constData());
  ::lstat(path_.constData(), &made_);
}

UnreadableFile::~UnreadableFile() {
  if (!fifoWriter_.joinable()) return;
  // Opening the reading end lets a writer still waiting for a reader go on.
  const std::string self = "/proc/self/fd/" + std::to_string(fifoHandle_);
  const int reader = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  fifoWriter_.join();
  if (reader >= 0) ::close(reader);
  ::close(fifoHandle_);
}

bool UnreadableFile::Unchanged() const {
  struct stat now {};
  return ::lstat(path_.constData(), &now) == 0 && now.st_dev == made_.st_dev &&
         now.st_ino == made_.st_ino && now.st_mode == made_.st_mode &&
         now.st_size == made_.st_size && now.st_mtim.tv_sec == made_.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == made_.st_mtim.tv_nsec;
}
