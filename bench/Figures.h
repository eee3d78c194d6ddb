#pragma once

#include <QFile>
#include <algorithm>
#include <cstddef>
#include <vector>

// The middle of values (the upper one of an even count), 0 when there are none.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The value below which the share part of sorted (not empty, in ascending order) lies.
inline double Percentile(const std::vector<double>& sorted, double part) {
  return sorted[std::min(sorted.size() - 1, std::size_t(part * double(sorted.size())))];
}

// The system's load average over the last minute, as /proc tells it; -1 when unreadable.
inline double LoadAverage() {
  QFile file("/proc/loadavg");
  if (!file.open(QIODevice::ReadOnly)) return -1;
  return file.readAll().split(' ').value(0).toDouble();
}
