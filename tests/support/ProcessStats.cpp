#include "tests/support/ProcessStats.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of "name:" in a /proc status or smaps_rollup file, in its first unit (kB for memory);
// -1 when missing.
std::int64_t StatusValue(const QByteArray& status, const QByteArray& name) {
  for (const QByteArray& line : status.split('\n')) {
    // Matching from the line start through the colon keeps "voluntary_ctxt_switches" apart from
    // "nonvoluntary_ctxt_switches". "VmRSS:   5120 kB" gives 5120.
    if (!line.startsWith(name + ":")) continue;
    const QList<QByteArray> words = line.mid(name.size() + 1).simplified().split(' ');
    return words.isEmpty() ? -1 : words.front().toLongLong();
  }
  return -1;
}

std::int64_t OwnStatusBytes(const QByteArray& name) {
  const std::int64_t kilobytes = StatusValue(ReadAll("/proc/self/status"), name);
  return kilobytes < 0 ? -1 : kilobytes * 1024;
}

}  // namespace

ProcessStats ReadProcessStats(pid_t pid) {
  ProcessStats stats;
  const QString root = QStringLiteral("/proc/%1").arg(pid);
  // schedstat counts nanoseconds on the CPU per thread, finer than the tick-based stat file.
  const QStringList threads = QDir(root + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& thread : threads) {
    const QByteArray line = ReadAll(root + "/task/" + thread + "/schedstat");
    stats.cpuMs += line.split(' ').value(0).toDouble() / 1e6;
    const QByteArray threadStatus = ReadAll(root + "/task/" + thread + "/status");
    stats.voluntarySwitches +=
        std::max<std::int64_t>(0, StatusValue(threadStatus, "voluntary_ctxt_switches"));
  }
  const QByteArray status = ReadAll(root + "/status");
  stats.rssMb = std::max<std::int64_t>(0, StatusValue(status, "VmRSS")) / 1024.0;
  stats.peakRssMb = std::max<std::int64_t>(0, StatusValue(status, "VmHWM")) / 1024.0;
  const QByteArray rollup = ReadAll(root + "/smaps_rollup");
  for (const char* kind : {"Private_Clean", "Private_Dirty"}) {
    stats.ussMb += std::max<std::int64_t>(0, StatusValue(rollup, kind)) / 1024.0;
  }
  stats.pssMb = std::max<std::int64_t>(0, StatusValue(rollup, "Pss")) / 1024.0;
  stats.anonymousMb = std::max<std::int64_t>(0, StatusValue(rollup, "Anonymous")) / 1024.0;
  return stats;
}

std::int64_t ResidentBytes() {
  return OwnStatusBytes("VmRSS");
}

std::int64_t PeakResidentBytes() {
  return OwnStatusBytes("VmHWM");
}

bool ResetPeakResident() {
  QFile clear("/proc/self/clear_refs");
  // Writing 5 to clear_refs makes the kernel set VmHWM back to the current resident size.
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

int OpenFileDescriptors() {
  return static_cast<int>(QDir("/proc/self/fd")
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                              .size());
}

int ThreadCount() {
  return static_cast<int>(
      QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QStringList FilesUnder(const QString& folder) {
  QStringList files;
  // Hidden and System bring in dot files and special files too, so a leftover of either kind is
  // listed.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  const QDir base(folder);
  while (it.hasNext()) files << base.relativeFilePath(it.next());
  files.sort();
  return files;
}
