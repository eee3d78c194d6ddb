#include "tests/support/ProcessStats.h"

#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// A "Name:   value kB" line of /proc/self/status, in bytes; -1 when missing.
std::int64_t StatusBytes(const QByteArray& name) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(name + ":")) {
      return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
  }
  return -1;
}

}  // namespace

std::int64_t ResidentBytes() {
  return StatusBytes("VmRSS");
}

std::int64_t PeakResidentBytes() {
  return StatusBytes("VmHWM");
}

bool ResetPeakResident() {
  QFile clear("/proc/self/clear_refs");
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

int OpenFileDescriptors() {
  return static_cast<int>(QDir("/proc/self/fd")
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                              .size());
}

QStringList FilesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  const QDir base(folder);
  while (it.hasNext()) files << base.relativeFilePath(it.next());
  files.sort();
  return files;
}
