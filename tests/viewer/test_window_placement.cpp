#include <QTest>

#include "viewer/WindowPlacement.h"

// Where a new window goes: beside its opener, on the screen, clear of the other viewer windows
// while there is room; and a remembered window brought back onto a smaller screen.

namespace {

using Rects = std::vector<QRect>;

const QRect kScreen(0, 0, 1280, 800);
const QSize kSize(166, 137);

}  // namespace

Q_DECLARE_METATYPE(Rects)

class WindowPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void beside_data() {
    QTest::addColumn<QRect>("opener");
    QTest::addColumn<Rects>("others");  // the viewer windows besides the opener
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("place");
    const QRect first(QPoint(197, 112), kSize);
    QTest::newRow("to the right") << first << Rects{} << kScreen << QRect(QPoint(363, 112), kSize);
    QTest::newRow("below when the right is taken") << first << Rects{QRect(QPoint(363, 112), kSize)}
                                                   << kScreen << QRect(QPoint(197, 249), kSize);
    QTest::newRow("left when right and below are taken")
        << first << Rects{QRect(QPoint(363, 112), kSize), QRect(QPoint(197, 249), kSize)} << kScreen
        << QRect(QPoint(31, 112), kSize);
    QTest::newRow("below at the screen's right edge")
        << QRect(QPoint(1114, 100), kSize) << Rects{} << kScreen << QRect(QPoint(1114, 237), kSize);
    QTest::newRow("slid up beside an opener at the bottom")
        << QRect(QPoint(100, 700), kSize) << Rects{} << kScreen << QRect(QPoint(266, 663), kSize);
    QTest::newRow("a panel's area is kept clear")
        << QRect(QPoint(100, 30), kSize) << Rects{} << QRect(0, 24, 300, 776)
        << QRect(QPoint(100, 167), kSize);
    QTest::newRow("a larger window slid left below")
        << QRect(QPoint(1000, 100), QSize(200, 150)) << Rects{} << kScreen
        << QRect(QPoint(1000, 250), QSize(166, 137));
    // Beside the opener all is taken: the nearest free place elsewhere.
    QTest::newRow("boxed in: the nearest free place")
        << QRect(QPoint(166, 137), kSize)
        << Rects{QRect(QPoint(332, 137), kSize), QRect(QPoint(166, 274), kSize),
                 QRect(QPoint(0, 137), kSize)}
        << QRect(0, 0, 498, 411) << QRect(QPoint(166, 0), kSize);
    // A full screen leaves no room: overlapping cannot be helped, the screen still holds it.
    QTest::newRow("no room anywhere")
        << QRect(QPoint(0, 0), kSize) << Rects{QRect(QPoint(166, 0), kSize)}
        << QRect(0, 0, 332, 137) << QRect(QPoint(166, 0), kSize);
  }
  void beside() {
    QFETCH(QRect, opener);
    QFETCH(Rects, others);
    QFETCH(QRect, available);
    QFETCH(QRect, place);
    Rects windows = others;
    windows.push_back(opener);
    const QRect placed = PlaceBeside(opener, place.size(), available, windows);
    QCOMPARE(placed, place);
    QVERIFY(available.contains(placed));
  }

  // However the windows stand, while there is room the new one overlaps none of them.
  void neverOverlapsWhileThereIsRoom() {
    Rects windows{QRect(QPoint(197, 112), kSize)};
    for (std::size_t opened = 1; opened < 32; ++opened) {
      // Openers from all over the growing set, not only the newest.
      const QRect opener = windows[opened * 7 % windows.size()];
      const QRect place = PlaceBeside(opener, kSize, kScreen, windows);
      QVERIFY2(!OverlapsAny(place, windows), qPrintable(QString::number(opened)));
      QVERIFY(kScreen.contains(place));
      windows.push_back(place);
    }
  }

  void movedInside_data() {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("moved");
    QTest::newRow("inside: unmoved")
        << QRect(500, 300, 166, 137) << kScreen << QRect(500, 300, 166, 137);
    QTest::newRow("past a smaller screen's corner")
        << QRect(1700, 1000, 166, 137) << QRect(0, 0, 1024, 768) << QRect(858, 631, 166, 137);
    QTest::newRow("left of and above the screen")
        << QRect(-300, -50, 166, 137) << QRect(0, 24, 1024, 744) << QRect(0, 24, 166, 137);
    QTest::newRow("larger than the screen: at its corner")
        << QRect(100, 100, 2000, 900) << QRect(0, 0, 1024, 768) << QRect(0, 0, 2000, 900);
  }
  void movedInside() {
    QFETCH(QRect, window);
    QFETCH(QRect, available);
    QFETCH(QRect, moved);
    QCOMPARE(MovedInside(window, available), moved);
  }
};

QTEST_MAIN(WindowPlacementTest)
#include "test_window_placement.moc"
