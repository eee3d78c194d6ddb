#include <QPushButton>
#include <QTest>

#include "display/Display.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"
#include "state/ViewerState.h"

class ZoomTest : public QObject {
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
    const QSize builtIn(320, 240);
    QTest::newRow("1: quarter") << 1 << builtIn << QSize(86, 77);
    QTest::newRow("2: third") << 2 << builtIn << QSize(112, 97);
    QTest::newRow("3: 5/12") << 3 << builtIn << QSize(136, 117);
    QTest::newRow("4: half") << 4 << builtIn << QSize(166, 137);
    QTest::newRow("5: 7/12") << 5 << builtIn << QSize(188, 157);
    QTest::newRow("6: 2/3") << 6 << builtIn << QSize(214, 177);
    QTest::newRow("7: 5/6") << 7 << builtIn << QSize(266, 217);
    QTest::newRow("8: natural") << 8 << builtIn << QSize(326, 257);
    QTest::newRow("9: 4/3") << 9 << builtIn << QSize(430, 337);
    QTest::newRow("10: double") << 10 << builtIn << QSize(646, 497);
    QTest::newRow("3 of width 100: divide first") << 3 << QSize(100, 100) << QSize(46, 57);
    QTest::newRow("9 of odd size") << 9 << QSize(641, 479) << QSize(858, 653);
    QTest::newRow("4 of 640x480") << 4 << QSize(640, 480) << QSize(326, 257);
  }
  void windowSizeAtEachLevel() {
    QFETCH(int, level);
    QFETCH(QSize, natural);
    QFETCH(QSize, window);
    QCOMPARE(display::ZoomedWindowSize(level, natural), window);

    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ImgW = natural.width();
    ImgH = natural.height();
    SizeLv = level;
    form->FormLS();
    QCOMPARE(form->size(), window);
    QCOMPARE(int(SizeLv), level);
  }

  void startsAtLevelFourAtItsPlace() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QCOMPARE(int(SizeLv), 4);
    QCOMPARE(form->size(), QSize(166, 137));
    QCOMPARE(form->pos(), QPoint(197, 112));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->frameGeometry(), QRect(197, 112, 166, 137));
  }

  // Stepping through every level with the buttons, and one step past each end.
  void buttonsWalkTheLevels() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    for (int level = 3; level >= 1; --level) {
      QTest::mouseClick(form->SBtn, Qt::LeftButton);
      QCOMPARE(int(SizeLv), level);
    }
    QVERIFY(!form->SBtn->isEnabled());
    QVERIFY(form->LBtn->isEnabled());
    const QSize smallest = form->size();
    form->SBtnClick();  // as the zoom-out key does at the end
    QCOMPARE(int(SizeLv), 1);
    QCOMPARE(form->size(), smallest);

    for (int level = 2; level <= 10; ++level) {
      QTest::mouseClick(form->LBtn, Qt::LeftButton);
      QCOMPARE(int(SizeLv), level);
      QCOMPARE(form->size(), display::ZoomedWindowSize(level, QSize(320, 240)));
      QVERIFY(form->SBtn->isEnabled());
    }
    QVERIFY(!form->LBtn->isEnabled());
    const QSize largest = form->size();
    form->LBtnClick();
    QCOMPARE(int(SizeLv), 10);
    QCOMPARE(form->size(), largest);

    QTest::mouseClick(form->SBtn, Qt::LeftButton);
    QCOMPARE(int(SizeLv), 9);
    QVERIFY(form->LBtn->isEnabled());
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
};

QTEST_MAIN(ZoomTest)
#include "test_zoom.moc"
