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
  // level's size; for the larger ones the level comes down to the highest that fits, whose
  // window fits too, and zoom in is disabled there.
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
      QCOMPARE(int(S.SizeLv), level);
    } else {
      QVERIFY(int(S.SizeLv) < level);
      QVERIFY(form->width() <= available.width() && form->height() <= available.height());
      QVERIFY(!form->LBtn->isEnabled());
    }
  }

  // No picture the decoder takes, at no level, makes the window larger than its screen's
  // available area or the picture area larger than the maximum, and every press of a zoom
  // button that is enabled changes the window: zoom in until it is disabled, then zoom out.
  void everyZoomPressChangesTheWindow_data() {
    QTest::addColumn<QSize>("natural");
    QTest::newRow("10000x10000") << QSize(10000, 10000);
    QTest::newRow("widest") << QSize(65500, 1526);
    QTest::newRow("tallest") << QSize(1526, 65500);
    QTest::newRow("one line") << QSize(65500, 1);
    QTest::newRow("4097x4097") << QSize(4097, 4097);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("640x480") << QSize(640, 480);
    QTest::newRow("320x240") << QSize(320, 240);
  }
  void everyZoomPressChangesTheWindow() {
    QFETCH(QSize, natural);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    S.ImgW = natural.width();
    S.ImgH = natural.height();
    S.SizeLv = 1;
    form->FormLS();
    const QSize available = form->screen()->availableGeometry().size();
    const auto verifyBounded = [&] {
      const QSize picture = form->Image1->size();
      const QString what = QString("level %1: %2 x %3, picture %4 x %5 on %6 x %7")
                               .arg(int(S.SizeLv))
                               .arg(form->width())
                               .arg(form->height())
                               .arg(picture.width())
                               .arg(picture.height())
                               .arg(available.width())
                               .arg(available.height());
      QVERIFY2(picture.width() <= limits::kZoomedPictureSide &&
                   picture.height() <= limits::kZoomedPictureSide,
               qPrintable(what));
      QVERIFY2(form->width() <= available.width() && form->height() <= available.height(),
               qPrintable(what));
    };
    verifyBounded();
    int presses = 0;
    while (form->LBtn->isEnabled()) {
      const QSize before = form->size();
      QTest::mouseClick(form->LBtn, Qt::LeftButton);
      QVERIFY2(form->width() > before.width() || form->height() > before.height(),
               qPrintable(QString("zoom in to level %1").arg(int(S.SizeLv))));
      verifyBounded();
      QVERIFY(++presses < 10);
    }
    while (form->SBtn->isEnabled()) {
      const QSize before = form->size();
      QTest::mouseClick(form->SBtn, Qt::LeftButton);
      QVERIFY2(form->width() < before.width() || form->height() < before.height(),
               qPrintable(QString("zoom out to level %1").arg(int(S.SizeLv))));
      verifyBounded();
    }
    QCOMPARE(int(S.SizeLv), 1);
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
