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

  // The window a level makes where it does not fit: the picture shrunk with its proportions kept.
  void shrunkToTheScreen_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("window");
    for (const CappedZoomSize& row : kCappedZoomSizes) {
      QTest::newRow(row.name) << row.level << row.natural << row.available << row.window;
    }
  }
  void shrunkToTheScreen() {
    QFETCH(int, level);
    QFETCH(QSize, natural);
    QFETCH(QSize, available);
    QFETCH(QSize, window);

    QCOMPARE(display::ZoomedWindowSize(level, natural, available), window);
  }

  // A level whose window would not fit (a larger camera, a smaller screen) is brought down to
  // the highest that fits, where zoom in is disabled.
  void broughtDownToTheHighestThatFits_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QStringList>("buttons");
    for (const FittedZoomLevel& row : kFittedZoomLevels) {
      QTest::newRow(row.name) << row.asked << row.natural << row.available << row.level
                              << row.window << row.buttons;
    }
  }
  void broughtDownToTheHighestThatFits() {
    QFETCH(int, asked);
    QFETCH(QSize, natural);
    QFETCH(QSize, available);
    QFETCH(int, level);
    QFETCH(QSize, window);
    QFETCH(QStringList, buttons);
    S.ImgW = natural.width();
    S.ImgH = natural.height();
    S.SizeLv = asked;
    FakeWindow fake;
    fake.availableArea = available;

    display::ApplyZoomLevel(On(fake));

    QCOMPARE(Lines(fake.Calls()), QStringList{Resize(window)} << buttons);
    QCOMPARE(int(S.SizeLv), level);
    QCOMPARE(QSize(S.ImgW, S.ImgH), natural);
  }

  // Where the screen cuts the levels short, every press changes the window: zoom in stops at the
  // highest level that fits, and zoom out from there acts at once.
  void noDeadPresses_data() {
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("in");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("calls");
    const QSize hd(1920, 1080), sxga(1280, 1024);
    QTest::newRow("1080p: in at the highest") << hd << sxga << 5 << true << 5 << QStringList{};
    QTest::newRow("1080p: out from the highest")
        << hd << sxga << 5 << false << 4 << QStringList{"Resize 966x557", "LBtn on"};
    QTest::newRow("1080p: in to the highest")
        << hd << sxga << 4 << true << 5 << QStringList{"Resize 1126x647", "LBtn off"};
    QTest::newRow("1080p: out below the highest")
        << hd << sxga << 4 << false << 3 << QStringList{"Resize 806x467", "SBtn on", "LBtn on"};
    QTest::newRow("1080p: in from 1")
        << hd << sxga << 1 << true << 2 << QStringList{"Resize 646x377", "SBtn on", "LBtn on"};
    QTest::newRow("none fits: in") << QSize(10000, 10000) << hd << 1 << true << 1 << QStringList{};
    QTest::newRow("none fits: out")
        << QSize(10000, 10000) << hd << 1 << false << 1 << QStringList{};
    QTest::newRow("brought down by the next press")
        << hd << sxga << 8 << false << 5 << QStringList{"Resize 1126x647", "LBtn off"};
    QTest::newRow("every level fits: in at 10")
        << QSize(640, 480) << QSize(1286, 977) << 10 << true << 10 << QStringList{};
  }
  void noDeadPresses() {
    QFETCH(QSize, natural);
    QFETCH(QSize, available);
    QFETCH(int, from);
    QFETCH(bool, in);
    QFETCH(int, to);
    QFETCH(QStringList, calls);
    S.ImgW = natural.width();
    S.ImgH = natural.height();
    S.SizeLv = from;
    FakeWindow fake;
    fake.availableArea = available;

    in ? display::ZoomIn(On(fake)) : display::ZoomOut(On(fake));

    QCOMPARE(int(S.SizeLv), to);
    QCOMPARE(Lines(fake.Calls()), calls);
  }

  void highestFittingLevel_data() {
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<int>("level");
    QTest::newRow("320x240 on 8192x8192") << QSize(320, 240) << QSize(8192, 8192) << 10;
    QTest::newRow("1080p on 1280x1024") << QSize(1920, 1080) << QSize(1280, 1024) << 5;
    QTest::newRow("1080p on 1920x1080") << QSize(1920, 1080) << QSize(1920, 1080) << 7;
    QTest::newRow("640x480 on exactly its level 10") << QSize(640, 480) << QSize(1286, 977) << 10;
    QTest::newRow("640x480 a pixel short") << QSize(640, 480) << QSize(1286, 976) << 9;
    QTest::newRow("3073x3073: 4096 at level 9") << QSize(3073, 3073) << QSize(8192, 8192) << 9;
    QTest::newRow("none fits") << QSize(10000, 10000) << QSize(1920, 1080) << 1;
    QTest::newRow("a screen smaller than the frame") << QSize(320, 240) << QSize(4, 10) << 1;
  }
  void highestFittingLevel() {
    QFETCH(QSize, natural);
    QFETCH(QSize, available);
    QFETCH(int, level);

    QCOMPARE(display::HighestFittingLevel(natural, available), level);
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
