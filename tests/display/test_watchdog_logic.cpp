// Logic level: how long the watchdog waits, for a still picture's fetch and for a stream.
#include <QTest>

#include "display/Watchdog.h"

class WatchdogLogicTest : public QObject {
  Q_OBJECT

 private slots:
  // A still picture's fetch is given up before the next refresh; a stream gets one whole interval
  // after its last picture, at every interval a channel may have (5 to 300 s).
  void interval_data() {
    QTest::addColumn<int>("refreshMs");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<uint>("watchdogMs");
    QTest::newRow("still, 5 s") << 5000 << false << 4500u;
    QTest::newRow("still, 30 s") << 30000 << false << 27000u;
    QTest::newRow("still, 300 s") << 300000 << false << 270000u;
    QTest::newRow("still, not a whole tenth") << 1005 << false << 904u;
    QTest::newRow("stream, 5 s") << 5000 << true << 5000u;
    QTest::newRow("stream, 30 s") << 30000 << true << 30000u;
    QTest::newRow("stream, 300 s") << 300000 << true << 300000u;
    QTest::newRow("still, fetched once") << 0 << false << 25000u;
    QTest::newRow("stream, fetched once") << 0 << true << 25000u;
    QTest::newRow("negative from a settings file") << -5000 << true << 25000u;
    QTest::newRow("largest still") << 2147483000 << false << 1932734700u;
    QTest::newRow("largest stream") << 2147483000 << true << 2147483000u;
  }
  void interval() {
    QFETCH(int, refreshMs);
    QFETCH(bool, stream);
    QFETCH(uint, watchdogMs);

    QCOMPARE(display::WatchdogMs(refreshMs, stream), watchdogMs);
  }
};

QTEST_APPLESS_MAIN(WatchdogLogicTest)
#include "test_watchdog_logic.moc"
