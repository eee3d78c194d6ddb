#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "bench/stall/StallProbe.h"
#include "tests/support/JpegMaker.h"

// The stall report's shape: one row per input, in order, with its outcome. Its times are the
// bench's business, not a test's.
class StallReportTest : public QObject {
  Q_OBJECT

 private slots:
  void reportsEveryInputWithItsOutcome() {
    const std::vector<HostileInput> inputs = {
        {"small", "small.jpg", [] { return MakeJpeg(ColourBlocks(320, 240)); }},
        {"large", "large.jpg", [] { return MakeJpeg(ColourBlocks(3840, 2160)); }},
        {"bomb", "bomb.jpg", [] { return ScanBomb(10000, 10000, 500); }},
        {"not a picture", "page.jpg", [] { return QByteArray("<html></html>"); }},
        {"an RTSP camera that is not there",
         {},
         {},
         false,
         [](const TestRtspServer::Request&) {
           TestRtspServer::Reply refused;
           refused.status = 404;
           return refused;
         }},
    };
    const std::vector<StallRow> rows = MeasureStalls(inputs);
    QCOMPARE(rows.size(), inputs.size());
    const bool shown[] = {true, true, false, false, false};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QCOMPARE(rows[i].input, inputs[i].name);
      QCOMPARE(rows[i].shown, shown[i]);
      QVERIFY(rows[i].worstStallMs >= 0);
      QCOMPARE(rows[i].zoomSteps, i < 4 ? 4 : 0);
    }

    const QJsonObject report = StallReport(rows).object();
    QVERIFY(report["heartbeat_ms"].toInt() > 0);
    QCOMPARE(report["goal_ms"].toInt(), 100);
    QCOMPARE(report["platform"].toString(), QStringLiteral("offscreen"));
    QVERIFY(report["cpus"].toInt() > 0);
    QVERIFY(report["screen"].toString().contains('x'));
    const QJsonArray stalls = report["stalls"].toArray();
    QCOMPARE(stalls.size(), qsizetype(rows.size()));
    QCOMPARE(stalls[2].toObject()["input"].toString(), QStringLiteral("bomb"));
    QCOMPARE(stalls[2].toObject()["outcome"].toString(), QStringLiteral("!"));
    QCOMPARE(stalls[1].toObject()["outcome"].toString(), QStringLiteral("shown"));
    QVERIFY(stalls[0].toObject()["worst_stall_ms"].isDouble());
  }
};

QTEST_MAIN(StallReportTest)
#include "test_stall_report.moc"
