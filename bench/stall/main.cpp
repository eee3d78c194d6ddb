// Feeds the hostile inputs to a live viewer (offscreen) and prints, as JSON, the worst time the
// UI thread was held for each (scripts/bench).
#include <QApplication>
#include <cstdio>

#include "bench/stall/StallProbe.h"

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QByteArray json = StallReport(MeasureStalls(HostileInputs())).toJson();
  std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
  return 0;
}
