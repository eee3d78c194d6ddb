// Logic level: the zoom levels against FakeWindow, the recording stand-in for the window
// (test_zoom_form checks the same sizes through the real form).
#include <QSize>
#include <QStringList>
#include <QTest>

#include "display/Zoom.h"
#include "state/ViewerState.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/TextLines.h"
#include "tests/support/ZoomSizes.h"

// The zoom levels against a recording window: the size each level asks for, which zoom
// button it switches, and the steps past either end that change nothing.

namespace {

// The zoom buttons a level switches: zoom out off at the lowest and on at the two above it, zoom
// in on below the highest and off at the highest; none at the levels between.
QStringList ButtonsAt(int level) {
  switch (level) {
    case 1:
      return {"SBtn off"};
    case 2:
    case 3:
      return {"SBtn on"};
    case 9:
      return {"LBtn on"};
    case 10:
      return {"LBtn off"};
    default:
      return {};
  }
}

QString Resize(QSize outer) {
  return QStringLiteral("Resize %1x%2").arg(outer.width()).arg(outer.height());
}

}  // namespace

class ZoomLogicTest : public QObject, private FakeViewer {
  Q_OBJECT

 private slots:
  void init() {
    P = Program();
    S = ViewerState();
  }

  void eachLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QStringList>("buttons");
    for (const ZoomSize& row : kZoomSizes) {
      QTest::newRow(row.name) << row.level << row.natural << row.window << ButtonsAt(row.level);
    }
  }
  void eachLevel() {
    QFETCH(int, level);
    QFETCH(QSize, natural);
    QFETCH(QSize, window);
    QFETCH(QStringList, buttons);
    S.ImgW = natural.width();
    S.ImgH = natural.height();
    S.SizeLv = level;
    FakeWindow fake;

    display::ApplyZoomLevel(On(fake));

    QCOMPARE(Lines(fake.Calls()), QStringList{Resize(window)} << buttons);
    QCOMPARE(display::ZoomedWindowSize(level, natural, fake.availableArea), window);
    QCOMPARE(int(S.SizeLv), level);
    QCOMPARE(QSize(S.ImgW, S.ImgH), natural);
  }

  // A level too large for the screen makes the window fit its available area; the level and
  // the buttons are those of the level asked for.
  void cappedAtTheScreen_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QStringList>("buttons");
    for (const CappedZoomSize& row : kCappedZoomSizes) {
      QTest::newRow(row.name) << row.level << row.natural << row.available << row.window
                              << ButtonsAt(row.level);
    }
  }
  void cappedAtTheScreen() {
    QFETCH(int, level);
    QFETCH(QSize, natural);
    QFETCH(QSize, available);
    QFETCH(QSize, window);
    QFETCH(QStringList, buttons);
    S.ImgW = natural.width();
    S.ImgH = natural.height();
    S.SizeLv = level;
    FakeWindow fake;
    fake.availableArea = available;

    display::ApplyZoomLevel(On(fake));

    QCOMPARE(Lines(fake.Calls()), QStringList{Resize(window)} << buttons);
    QCOMPARE(display::ZoomedWindowSize(level, natural, available), window);
    QCOMPARE(int(S.SizeLv), level);
    QCOMPARE(QSize(S.ImgW, S.ImgH), natural);
  }

  // Steps from a capped level to one that fits and back: each level keeps its own size.
  void stepsAcrossTheCap() {
    S.ImgW = 640;
    S.ImgH = 480;
    S.SizeLv = 10;
    FakeWindow fake;
    fake.availableArea = QSize(1280, 800);

    display::ZoomOut(On(fake));
    display::ZoomIn(On(fake));
    display::ZoomIn(On(fake));
    display::ZoomOut(On(fake));

    QCOMPARE(Lines(fake.Calls()), (QStringList{"Resize 858x657", "LBtn on", "Resize 1050x800",
                                               "LBtn off", "Resize 858x657", "LBtn on"}));
    QCOMPARE(int(S.SizeLv), 9);
  }

  // One step past either end is put back without touching the window.
  void onePastTheEnd_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("putBack");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("11") << 11 << 10;
  }
  void onePastTheEnd() {
    QFETCH(int, level);
    QFETCH(int, putBack);
    S.ImgW = 640;
    S.ImgH = 480;
    S.SizeLv = level;
    FakeWindow fake;

    display::ApplyZoomLevel(On(fake));

    QCOMPARE(Lines(fake.Calls()), QStringList{});
    QCOMPARE(int(S.SizeLv), putBack);
  }

  void zoomInAndOut_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("in");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("in from 4") << 4 << true << 5 << QStringList{"Resize 188x157"};
    QTest::newRow("out from 4") << 4 << false << 3 << QStringList{"Resize 136x117", "SBtn on"};
    QTest::newRow("out from 2") << 2 << false << 1 << QStringList{"Resize 86x77", "SBtn off"};
    QTest::newRow("in from 1") << 1 << true << 2 << QStringList{"Resize 112x97", "SBtn on"};
    QTest::newRow("out from 1") << 1 << false << 1 << QStringList{};
    QTest::newRow("in from 8") << 8 << true << 9 << QStringList{"Resize 430x337", "LBtn on"};
    QTest::newRow("in from 9") << 9 << true << 10 << QStringList{"Resize 646x497", "LBtn off"};
    QTest::newRow("out from 10") << 10 << false << 9 << QStringList{"Resize 430x337", "LBtn on"};
    QTest::newRow("in from 10") << 10 << true << 10 << QStringList{};
  }
  void zoomInAndOut() {
    QFETCH(int, from);
    QFETCH(bool, in);
    QFETCH(int, to);
    QFETCH(QStringList, calls);
    S.ImgW = kDefaultImgW;
    S.ImgH = kDefaultImgH;
    S.SizeLv = from;
    FakeWindow fake;

    in ? display::ZoomIn(On(fake)) : display::ZoomOut(On(fake));

    QCOMPARE(int(S.SizeLv), to);
    QCOMPARE(Lines(fake.Calls()), calls);
  }
};

QTEST_APPLESS_MAIN(ZoomLogicTest)
#include "test_zoom_logic.moc"
