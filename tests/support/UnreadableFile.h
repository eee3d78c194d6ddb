#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <thread>

// Something at path that a settings file cannot be read from whole, one of Kinds(): a FIFO, a
// link to /dev/zero, to /dev/null or to itself, a folder, a regular file of limit + 1 bytes, or
// one its owner may not read. The FIFO has a writer waiting on its own thread that sends a
// settings text and closes, so a reader that waits on the FIFO still ends; the writer is let go
// at destruction.
class UnreadableFile {
 public:
  UnreadableFile(const QString& path, const QString& kind, qint64 limit);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  static QStringList Kinds();

  // Why this kind cannot be made here (a superuser reads every file); empty when it was made.
  const QString& SkipReason() const { return skipReason_; }

  // True when what is at path is still the very thing made: same inode, type, size, mode and
  // modification time.
  bool Unchanged() const;

  // The text the FIFO's writer sends.
  static QByteArray FifoText() { return "[Channel]\nURL2=http://fifo.example/a.jpg\nTime2=30\n"; }

 private:
  QByteArray path_;
  QString skipReason_;
  struct stat made_ {};
  int fifoHandle_ = -1;
  std::thread fifoWriter_;
};
