/*
 * Checks what the zoom functions ask of a window, using a FakeWindow that records the calls as
 * text, so no real window is needed. A test sets the globals ImgW, ImgH and SizeLv, calls
 * ApplyZoomLevel, ZoomIn or ZoomOut, and compares the recorded lines, their order included, and
 * the level left in SizeLv. The init slot reloads the shared viewer state before each test row, so
 * rows don't depend on one another.
 */
#include <QSize>
#include <QStringList>
#include <QTest>

#include "display/Zoom.h"
#include "state/ViewerState.h"
#include "tests/support/FakeWindow.h"

// The zoom levels against a recording window: the size each level asks for, which zoom
// button it switches, and the steps past either end that change nothing.

namespace {

// Converted to a QStringList because QCOMPARE then reports the first index at which two lists
// differ.
QStringList Lines(const std::vector<std::string>& calls) {
  QStringList lines;
  for (const std::string& call : calls) lines << QString::fromStdString(call);
  return lines;
}

// The text has to match FakeWindow's own record of a resize character for character, as in "Resize
// 166x137".
QString Resize(QSize outer) {
  return QStringLiteral("Resize %1x%2").arg(outer.width()).arg(outer.height());
}

}  // namespace

class ZoomLevelsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { LoadViewerState(); }

  void eachLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QStringList>("buttons");
    const QSize vga(640, 480);
    // 640x480 / 4 is 160x120, and the window adds 6 in width and 17 in height.
    QTest::newRow("1") << 1 << vga << QSize(166, 137) << QStringList{"SBtn off"};
    QTest::newRow("2") << 2 << vga << QSize(219, 177) << QStringList{"SBtn on"};
    QTest::newRow("3") << 3 << vga << QSize(271, 217) << QStringList{"SBtn on"};
    // Levels 4 to 8 expect no button call: stepping up from 1 passes through 2, which turns SBtn
    // on, and stepping down from 10 passes through 9, which turns LBtn on.
    QTest::newRow("4") << 4 << vga << QSize(326, 257) << QStringList{};
    QTest::newRow("5") << 5 << vga << QSize(377, 297) << QStringList{};
    QTest::newRow("6") << 6 << vga << QSize(430, 337) << QStringList{};
    QTest::newRow("7") << 7 << vga << QSize(536, 417) << QStringList{};
    QTest::newRow("8") << 8 << vga << QSize(646, 497) << QStringList{};
    QTest::newRow("9") << 9 << vga << QSize(858, 657) << QStringList{"LBtn on"};
    QTest::newRow("10") << 10 << vga << QSize(1286, 977) << QStringList{"LBtn off"};
    // Dividing before multiplying loses the remainder of each division.
    QTest::newRow("3 of 100x100") << 3 << QSize(100, 100) << QSize(46, 57)
                                  << QStringList{"SBtn on"};
    // 100 / 12 = 8, times 7 is 56, so the window is 62 wide; multiplying first would give 58 and
    // 64.
    QTest::newRow("5 of 100x100") << 5 << QSize(100, 100) << QSize(62, 73) << QStringList{};
    QTest::newRow("9 of 100x100") << 9 << QSize(100, 100) << QSize(138, 149)
                                  << QStringList{"LBtn on"};
    // 3 / 4 is 0 in whole numbers, so the picture area vanishes and the window is just its 6x17
    // surround.
    QTest::newRow("1 of 3x3") << 1 << QSize(3, 3) << QSize(6, 17) << QStringList{"SBtn off"};
    QTest::newRow("10 of 1x1") << 10 << QSize(1, 1) << QSize(8, 19) << QStringList{"LBtn off"};
  }
  void eachLevel() {
    QFETCH(int, level);
    QFETCH(QSize, natural);
    QFETCH(QSize, window);
    QFETCH(QStringList, buttons);
    ImgW = natural.width();
    ImgH = natural.height();
    SizeLv = level;
    FakeWindow fake;

    display::ApplyZoomLevel(fake);

    // The resize comes first and the button call follows. An empty button list adds nothing, so an
    // unexpected button call fails the row.
    QCOMPARE(Lines(fake.Calls()), QStringList{Resize(window)} << buttons);
    QCOMPARE(display::ZoomedWindowSize(level, natural), window);
    QCOMPARE(int(SizeLv), level);
    // The natural size is input to every level and must stay as it was, or later levels would be
    // computed from an already scaled size.
    QCOMPARE(QSize(ImgW, ImgH), natural);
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
    ImgW = 640;
    ImgH = 480;
    SizeLv = level;
    FakeWindow fake;

    display::ApplyZoomLevel(fake);

    // An empty record means that neither a resize nor a button call was made.
    QCOMPARE(Lines(fake.Calls()), QStringList{});
    QCOMPARE(int(SizeLv), putBack);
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
    // At level 1 zooming out keeps the level and makes no call, and "in from 10" expects the same
    // at the other end.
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
    // The rows' sizes belong to a 320x240 picture: at level 5, 320 / 12 * 7 = 182, plus 6 is 188.
    ImgW = kDefaultImgW;
    ImgH = kDefaultImgH;
    SizeLv = from;
    FakeWindow fake;

    in ? display::ZoomIn(fake) : display::ZoomOut(fake);

    QCOMPARE(int(SizeLv), to);
    QCOMPARE(Lines(fake.Calls()), calls);
  }
};

// No application object is created, so the code under test here must manage without widgets or an
// event loop.
QTEST_APPLESS_MAIN(ZoomLevelsTest)
#include "test_zoom_levels.moc"
