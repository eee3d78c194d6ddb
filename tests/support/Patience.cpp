/*
 * Stretches waiting times to suit the machine and polls conditions while Qt events are handled.
 * The factors multiply: 1000 ms at load 12 on 4 cores becomes 3000, and 9000 under the sanitizers.
 */
#include "tests/support/Patience.h"

#include <sched.h>
#include <stdlib.h>

#include <QDeadlineTimer>
#include <QString>
#include <QTest>
#include <algorithm>
#include <limits>

namespace {

// Runnable processes per core this process may use, over the last minute; at least 1.
double LoadPerCore() {
  double load = 0;
  if (getloadavg(&load, 1) != 1) return 1;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  return std::clamp(load / std::max(count, 1), 1.0, 8.0);
}

}  // namespace

int PatienceMs(int ms) {
  double factor = LoadPerCore();
  if (qEnvironmentVariableIsSet("NANOMIRU_SANITIZED")) factor *= 3;
  bool ok = false;
  const double asked = qEnvironmentVariable("NANOMIRU_TEST_PATIENCE").toDouble(&ok);
  if (ok && asked > 0) factor *= asked;
  return static_cast<int>(std::min(ms * factor, double(std::numeric_limits<int>::max())));
}

bool SeenWithin(const std::function<bool()>& condition, int ms) {
  const QDeadlineTimer deadline(ms);
  // The condition is asked before the clock, so it is asked at least once even for 0 ms, and again
  // after the last wait.
  for (;;) {
    if (condition()) return true;
    if (deadline.hasExpired()) return false;
    QTest::qWait(50);
  }
}
