#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <vector>

#include "platform/picture/FreshRows.h"
#include "tests/support/Patience.h"

namespace {

// A widget that paints itself green through a FreshRows and keeps the rows of each paint.
class BandedWidget : public QWidget {
 public:
  BandedWidget() : fresh_(*this) { setAttribute(Qt::WA_OpaquePaintEvent); }
  std::vector<QRect> bands;

 protected:
  void resizeEvent(QResizeEvent*) override { fresh_.Reset(); }
  void paintEvent(QPaintEvent* event) override {
    const QRect band = fresh_.Band(event->rect());
    bands.push_back(band);
    QPainter(this).fillRect(band, Qt::green);
  }

 private:
  FreshRows fresh_;
};

}  // namespace

class FreshRowsTest : public QObject {
  Q_OBJECT

 private slots:
  // However large the window, each turn of the event loop paints at most the budget of fresh
  // rows, top down, and in the end every row is painted.
  void freshRowsArePaintedABandAtATime_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("small: in one go") << QSize(640, 480);
    QTest::newRow("tall and wide") << QSize(4096, 4096);
    QTest::newRow("just over the budget") << QSize(4096, 500);
    QTest::newRow("one pixel wide") << QSize(1, 3000);
  }
  void freshRowsArePaintedABandAtATime() {
    QFETCH(QSize, size);
    BandedWidget widget;
    widget.setGeometry(QRect(QPoint(0, 0), size));
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY_WITH_TIMEOUT(
        !widget.bands.empty() && widget.bands.back().bottom() == size.height() - 1,
        PatienceMs(10000));

    const qint64 area = qint64(size.width()) * size.height();
    const std::size_t least =
        std::size_t((area + FreshRows::kPixelsPerPaint - 1) / FreshRows::kPixelsPerPaint);
    QVERIFY(widget.bands.size() >= least);
    int next = 0;
    for (const QRect& band : widget.bands) {
      QCOMPARE(band.top(), next);
      QVERIFY(qint64(band.width()) * band.height() <=
              std::max<qint64>(FreshRows::kPixelsPerPaint, size.width()));
      next = band.bottom() + 1;
    }
    QCOMPARE(next, size.height());
    const QImage shown = widget.screen()->grabWindow(widget.winId()).toImage();
    QCOMPARE(shown.pixelColor(size.width() - 1, size.height() - 1), QColor(Qt::green));
  }

  // A resize makes every row fresh again; other paints are not held back.
  void onlyAResizeMakesRowsFresh() {
    BandedWidget widget;
    widget.setGeometry(0, 0, 2000, 3000);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY_WITH_TIMEOUT(!widget.bands.empty() && widget.bands.back().bottom() == 2999,
                             PatienceMs(10000));

    widget.bands.clear();
    widget.repaint();
    QCOMPARE(widget.bands, std::vector<QRect>{widget.rect()});

    widget.bands.clear();
    widget.resize(2000, 2999);
    widget.repaint();
    QCOMPARE(widget.bands.size(), std::size_t(1));
    QVERIFY(widget.bands.front().height() < 2999);
    QTRY_VERIFY_WITH_TIMEOUT(widget.bands.back().bottom() == 2998, PatienceMs(10000));
  }
};

QTEST_MAIN(FreshRowsTest)
#include "test_fresh_rows.moc"
