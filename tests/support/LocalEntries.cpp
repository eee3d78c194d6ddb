#include "tests/support/LocalEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/Limits.h"
#include "platform/files/LocalFile.h"

namespace {

// A regular file at path holding bytes, then grown with a hole to size when size is larger.
bool WriteRegular(const QString& path, const QByteArray& bytes, qint64 size) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
  // Growing by resize writes no data, so even the 1.5 GB file takes little disk space where sparse
  // files are supported. A size of 0 means no growth.
  return size <= bytes.size() || file.resize(size);
}

bool Link(const QString& target, const QString& link) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

}  // namespace

QString MakeLocalEntry(const QString& folder, const QString& kind, const QByteArray& jpeg) {
  const QString path = folder + "/cam.jpg";
  const QString aside = folder + "/aside";
  bool made = false;
  if (kind == "jpeg") {
    made = WriteRegular(path, jpeg, 0);
  } else if (kind == "link to jpeg") {
    made = WriteRegular(aside, jpeg, 0) && Link(aside, path);
  } else if (kind == "jpeg of 64 MiB") {
    made = WriteRegular(path, jpeg, limits::kPictureFileBytes);
  } else if (kind == "jpeg over 64 MiB") {
    made = WriteRegular(path, jpeg, limits::kPictureFileBytes + 1);
  } else if (kind == "sparse 1.5 GB jpeg") {
    made = WriteRegular(path, jpeg, 1'500'000'000);
  } else if (kind == "fifo") {
    made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
  } else if (kind == "link to fifo") {
    made = ::mkfifo(QFile::encodeName(aside).constData(), 0600) == 0 && Link(aside, path);
  } else if (kind == "/dev/zero") {
    return "/dev/zero";
  } else if (kind == "link to /dev/zero") {
    made = Link("/dev/zero", path);
  } else if (kind == "folder") {
    made = QDir().mkpath(path);
  }
  return made ? path : QString();
}
