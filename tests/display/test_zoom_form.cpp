// Form level: the zoom levels through the real form and its buttons
// (test_zoom_logic checks the same sizes against FakeWindow).
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "display/Zoom.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "tests/support/ZoomSizes.h"
#include "viewer/Form1.h"

namespace {

// Fails unless shown is a window capped to available for a picture area wanted at wanted's
// size: it fits, reaches the limit on one side, is no larger than wanted, and its picture area
// keeps wanted's proportions, the shorter side rounded down by less than a pixel.
void VerifyCapped(QSize shown, QSize wanted, QSize available) {
  const QString what = QString("%1 x %2 for %3 x %4 on %5 x %6")
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(wanted.width())
                           .arg(wanted.height())
                           .arg(available.width())
                           .arg(available.height());
  QVERIFY2(shown.width() <= available.width() && shown.height() <= available.height(),
           qPrintable(what));
  QVERIFY2(shown.width() == available.width() || shown.height() == available.height(),
           qPrintable(what));
  QVERIFY2(shown.width() <= wanted.width() && shown.height() <= wanted.height(), qPrintable(what));
  const QSize extra(2 * kFrame, 2 * kFrame + kToolBarHeight);
  const QSize picture = shown - extra, full = wanted - extra;
  const qint64 skew =
      qint64{picture.width()} * full.height() - qint64{picture.height()} * full.width();
  QVERIFY2(std::abs(skew) < std::max(full.width(), full.height()), qPrintable(what));
}

}  // namespace

class ZoomFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    UseDefaultUrl(TemporaryHome::FileUrl(home_->Path() + "/none.jpg"));
  }

  void windowSizeAtEachLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("window");
    for (const ZoomSize& row : kZoomSizes) {
      QTest::newRow(row.name) << row.level << row.natural << row.window;
    }
  }
  // Qt's offscreen platform has one screen of 800 × 800: the rows that fit it are shown at the
  // level's size, the larger ones capped to it (test_zoom_logic checks the capped sizes).
  void windowSizeAtEachLevel() {
    QFETCH(int, level);
    QFETCH(QSize, natural);
    QFETCH(QSize, window);

    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    S.ImgW = natural.width();
    S.ImgH = natural.height();
    S.SizeLv = level;
    form->FormLS();
    const QSize available = form->screen()->availableGeometry().size();
    if (window.width() <= available.width() && window.height() <= available.height()) {
      QCOMPARE(form->size(), window);
    } else {
      VerifyCapped(form->size(), window, available);
    }
    QCOMPARE(int(S.SizeLv), level);
  }

  // No picture the decoder takes, at no level, makes the window larger than its screen's
  // available area or the picture area larger than the maximum, and zooming in never makes the
  // window smaller.
  void pictureAreaIsBoundedAtEveryLevel_data() {
    QTest::addColumn<QSize>("natural");
    QTest::newRow("10000x10000") << QSize(10000, 10000);
    QTest::newRow("widest") << QSize(65500, 1526);
    QTest::newRow("tallest") << QSize(1526, 65500);
    QTest::newRow("one line") << QSize(65500, 1);
    QTest::newRow("4097x4097") << QSize(4097, 4097);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
  }
  void pictureAreaIsBoundedAtEveryLevel() {
    QFETCH(QSize, natural);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    S.ImgW = natural.width();
    S.ImgH = natural.height();
    QSize previous(0, 0);
    for (int level = 1; level <= 10; ++level) {
      S.SizeLv = level;
      form->FormLS();
      const QSize picture = form->Image1->size();
      QVERIFY2(
          picture.width() <= limits::kZoomedPictureSide &&
              picture.height() <= limits::kZoomedPictureSide,
          qPrintable(
              QString("level %1: %2 x %3").arg(level).arg(picture.width()).arg(picture.height())));
      const QSize available = form->screen()->availableGeometry().size();
      QVERIFY2(form->width() <= available.width() && form->height() <= available.height(),
               qPrintable(QString("level %1: %2 x %3 on %4 x %5")
                              .arg(level)
                              .arg(form->width())
                              .arg(form->height())
                              .arg(available.width())
                              .arg(available.height())));
      QCOMPARE(int(S.SizeLv), level);
      QVERIFY(form->width() >= previous.width() && form->height() >= previous.height());
      previous = form->size();
    }
  }

  void startsAtLevelFourAtItsPlace() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QCOMPARE(int(S.SizeLv), 4);
    QCOMPARE(form->size(), QSize(166, 137));
    QCOMPARE(form->pos(), QPoint(197, 112));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));
    QCOMPARE(form->frameGeometry(), QRect(197, 112, 166, 137));
  }

  // Stepping through every level with the buttons, and one step past each end.
  void buttonsWalkTheLevels() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    for (int level = 3; level >= 1; --level) {
      QTest::mouseClick(form->SBtn, Qt::LeftButton);
      QCOMPARE(int(S.SizeLv), level);
    }
    QVERIFY(!form->SBtn->isEnabled());
    QVERIFY(form->LBtn->isEnabled());
    const QSize smallest = form->size();
    form->SBtnClick();  // as the zoom-out key does at the end
    QCOMPARE(int(S.SizeLv), 1);
    QCOMPARE(form->size(), smallest);

    for (int level = 2; level <= 10; ++level) {
      QTest::mouseClick(form->LBtn, Qt::LeftButton);
      QCOMPARE(int(S.SizeLv), level);
      QCOMPARE(form->size(), kZoomSizes[level - 1].window);
      QVERIFY(form->SBtn->isEnabled());
    }
    QVERIFY(!form->LBtn->isEnabled());
    const QSize largest = form->size();
    form->LBtnClick();
    QCOMPARE(int(S.SizeLv), 10);
    QCOMPARE(form->size(), largest);

    QTest::mouseClick(form->SBtn, Qt::LeftButton);
    QCOMPARE(int(S.SizeLv), 9);
    QVERIFY(form->LBtn->isEnabled());
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
};

QTEST_MAIN(ZoomFormTest)
#include "test_zoom_form.moc"
