// Feeds the hostile inputs to a live viewer (offscreen unless QT_QPA_PLATFORM says otherwise) and
// prints, as JSON, the worst time the UI thread was held for each (scripts/bench). With an
// argument, only the inputs whose names contain it (for profiling one of them).
#include <QApplication>
#include <cstdio>

#include "bench/stall/StallProbe.h"

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<HostileInput> inputs = HostileInputs();
  if (argc > 1) {
    const QString only = QString::fromLocal8Bit(argv[1]);
    std::erase_if(inputs,
                  [&only](const HostileInput& input) { return !input.name.contains(only); });
  }
  const QByteArray json = StallReport(MeasureStalls(inputs)).toJson();
  std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
  return 0;
}
