#include "bench/peer/ProcessStats.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of "name:" in a /proc status file, in its first unit (kB for memory).
long StatusValue(const QByteArray& status, const char* name) {
  for (const QByteArray& line : status.split('\n')) {
    if (!line.startsWith(name)) continue;
    const QList<QByteArray> words = line.mid(qstrlen(name)).simplified().split(' ');
    return words.isEmpty() ? 0 : words.front().toLong();
  }
  return 0;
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
    stats.voluntarySwitches += StatusValue(threadStatus, "voluntary_ctxt_switches:");
  }
  const QByteArray status = ReadAll(root + "/status");
  stats.rssMb = StatusValue(status, "VmRSS:") / 1024.0;
  stats.peakRssMb = StatusValue(status, "VmHWM:") / 1024.0;
  return stats;
}
