/*
 * Checks the window size at zoom levels 1 to 10, both as display::ZoomedWindowSize computes it and
 * as a real form shows it. The tests talk to the form through the globals ImgW, ImgH and SizeLv:
 * they are written after MakeViewer, and FormLS then applies them to the window. The later tests
 * leave the globals alone and check the starting level and place, then walk the levels with the
 * two buttons.
 */
#include <QPushButton>
#include <QTest>

#include "display/Zoom.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

class ZoomTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The URL names a file that no test here creates, and home_ keeps the folder for as long as
    // the test object lives.
    home_ = std::make_unique<TemporaryHome>();
    UseDefaultUrl(TemporaryHome::FileUrl(home_->Path() + "/none.jpg"));
  }

  // The expected window is the picture area plus 6 in width and 17 in height: level 4 of 320x240
  // gives 160x120, so 166x137.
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
    // The size is counted in twelfths: 320 / 12 = 26, times 8 is 208, plus 6 is 214. Dividing by 3
    // and doubling would give 212 and a window 218 wide.
    QTest::newRow("6: 2/3") << 6 << builtIn << QSize(214, 177);
    QTest::newRow("7: 5/6") << 7 << builtIn << QSize(266, 217);
    QTest::newRow("8: natural") << 8 << builtIn << QSize(326, 257);
    QTest::newRow("9: 4/3") << 9 << builtIn << QSize(430, 337);
    QTest::newRow("10: double") << 10 << builtIn << QSize(646, 497);
    // 100 / 12 = 8, times 5 is 40, so the window is 46 wide; multiplying first would give 41 and
    // 47.
    QTest::newRow("3 of width 100: divide first") << 3 << QSize(100, 100) << QSize(46, 57);
    QTest::newRow("9 of odd size") << 9 << QSize(641, 479) << QSize(858, 653);
    QTest::newRow("4 of 640x480") << 4 << QSize(640, 480) << QSize(326, 257);
    QTest::newRow("10 of 2048x1536: largest exact") << 10 << QSize(2048, 1536) << QSize(4102, 3089);
    // 3073 / 3 = 1024, times 4 is 4096, which still needs no bounding.
    QTest::newRow("9 of 3073x3073: at the maximum") << 9 << QSize(3073, 3073) << QSize(4102, 4113);
    QTest::newRow("1 of 10000x10000: exact") << 1 << QSize(10000, 10000) << QSize(2506, 2517);
    QTest::newRow("8 of 10000x10000: bounded") << 8 << QSize(10000, 10000) << QSize(4102, 4113);
    QTest::newRow("10 of 10000x10000: bounded") << 10 << QSize(10000, 10000) << QSize(4102, 4113);
    // Twice the natural size is 4098x2000. The longer side is cut to 4096 and the other follows in
    // proportion, 2000 * 4096 / 4098 = 1999, so the window is 4102x2016.
    QTest::newRow("10 of 2049x1000: bounded") << 10 << QSize(2049, 1000) << QSize(4102, 2016);
    QTest::newRow("10 of wide 8000x2000") << 10 << QSize(8000, 2000) << QSize(4102, 1041);
    QTest::newRow("8 of tall 1000x9000") << 8 << QSize(1000, 9000) << QSize(461, 4113);
    QTest::newRow("10 of 65500x1500") << 10 << QSize(65500, 1500) << QSize(4102, 110);
  }
  void windowSizeAtEachLevel() {
    QFETCH(int, level);
    QFETCH(QSize, natural);
    QFETCH(QSize, window);
    // The computed size is compared before a form exists, so a wrong figure shows up apart from a
    // fault in applying it.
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

  // No picture the decoder takes, at no level, makes the picture area larger than the maximum,
  // and zooming in never makes the window smaller.
  void pictureAreaIsBoundedAtEveryLevel_data() {
    QTest::addColumn<QSize>("natural");
    QTest::newRow("10000x10000") << QSize(10000, 10000);
    QTest::newRow("widest") << QSize(65500, 1526);
    QTest::newRow("tallest") << QSize(1526, 65500);
    QTest::newRow("one line") << QSize(65500, 1);
    QTest::newRow("4097x4097") << QSize(4097, 4097);
  }
  void pictureAreaIsBoundedAtEveryLevel() {
    QFETCH(QSize, natural);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ImgW = natural.width();
    ImgH = natural.height();
    // Starts at zero so that level 1 passes the growth check. Levels that reach the maximum may
    // have equal sizes, hence the comparison with >=.
    QSize previous(0, 0);
    for (int level = 1; level <= 10; ++level) {
      SizeLv = level;
      form->FormLS();
      const QSize picture = form->Image1->size();
      QVERIFY2(
          picture.width() <= display::kMaxZoomedPictureSide &&
              picture.height() <= display::kMaxZoomedPictureSide,
          qPrintable(
              QString("level %1: %2 x %3").arg(level).arg(picture.width()).arg(picture.height())));
      QCOMPARE(form->size(), display::ZoomedWindowSize(level, natural));
      QVERIFY(form->width() >= previous.width() && form->height() >= previous.height());
      previous = form->size();
    }
  }

  // The test before this one ends with SizeLv at 10, so this relies on MakeViewer putting the
  // level back to 4.
  void startsAtLevelFourAtItsPlace() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QCOMPARE(int(SizeLv), 4);
    QCOMPARE(form->size(), QSize(166, 137));
    QCOMPARE(form->pos(), QPoint(197, 112));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));
    // The frame has to equal the 166x137 window itself, so a platform that adds its own title bar
    // or border would fail here.
    QCOMPARE(form->frameGeometry(), QRect(197, 112, 166, 137));
  }

  // Stepping through every level with the buttons, and one step past each end.
  void buttonsWalkTheLevels() {
    // Declared before the form, so the form is destroyed first and the scripted dialogs outlast
    // it.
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
    // LBtn is disabled by now and would not react to a click, so the handler is called directly to
    // test its own limit at 10.
    form->LBtnClick();
    QCOMPARE(int(SizeLv), 10);
    QCOMPARE(form->size(), largest);

    // One step back from the end has to enable LBtn again.
    QTest::mouseClick(form->SBtn, Qt::LeftButton);
    QCOMPARE(int(SizeLv), 9);
    QVERIFY(form->LBtn->isEnabled());
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
};

QTEST_MAIN(ZoomTest)
#include "test_zoom.moc"
