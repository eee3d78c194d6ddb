#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <memory>

#include "platform/Limits.h"
#include "platform/files/AppPaths.h"
#include "state/Program.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"
#include "viewer/ViewerProgram.h"

// The program's window list: windows opened from the menu take their opener's zoom level and
// on-top setting, up to 32 in all; a start brings back the windows the settings file
// remembers, no more than sixteen, each on its channel's slot, inside the screen.

namespace {

const std::string kNoMoreWindows =
    "これ以上ウィンドウを開けません。\r\nウィンドウは32個まで開けます。"
    "ウィンドウをひとつ閉じてから、もう一度開いてください。";

}  // namespace

class ViewerProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    picture_ = TemporaryHome::FileUrl(home_->Write("cam.jpg", MakeJpeg(ColourBlocks(320, 240))));
    UseDefaultUrl(picture_);
  }

  void init() {
    const QString path = home_->Path() + "/nanomiru" + QString::number(++runs_) + ".ini";
    OverrideSettingsFilePath(path.toStdString());
    settings_ = path;
  }

  void upToThirtyTwoWindows() {
    ScriptedDialogs dialogs;
    Program program;
    ViewerProgram windows(program);
    windows.Start();
    TForm1& first = *windows.Windows().front();
    while (windows.Windows().size() < limits::kProgramWindows) windows.OpenBeside(first);
    QVERIFY(dialogs.Texts().empty());
    windows.OpenBeside(*windows.Windows().back());
    QCOMPARE(windows.Windows().size(), limits::kProgramWindows);
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kNoMoreWindows});
    // One closed makes room for one more.
    QVERIFY(windows.Windows().back()->close());
    windows.OpenBeside(first);
    QCOMPARE(windows.Windows().size(), limits::kProgramWindows);
    QCOMPARE(dialogs.Texts().size(), std::size_t(1));
  }

  // The new window starts at its opener's level and on-top setting, on the next channel no
  // window shows; the opener is not touched.
  void takesTheOpenersLevelAndOnTop() {
    ScriptedDialogs dialogs;
    Program program;
    ViewerProgram windows(program);
    windows.Start();
    TForm1& first = *windows.Windows().front();
    program.CHUrl[2] = picture_.toStdString() + "?two";
    program.CHTime[2] = 30000;
    first.LBtnClick();
    first.LBtnClick();
    first.PopMnuFrntChkClick();
    windows.OpenBeside(first);
    const TForm1& opened = *windows.Windows().back();
    QCOMPARE(int(opened.state.SizeLv), 6);
    QCOMPARE(opened.state.CHNo, 2);
    QCOMPARE(opened.state.CurUrl, program.CHUrl[2]);
    QVERIFY(!opened.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!opened.PopMnuFrntChk->isChecked());
    QCOMPARE(first.state.CHNo, 1);
    QCOMPARE(int(first.state.SizeLv), 6);
  }

  // Twenty windows remembered on a channel, one on a channel deleted since and a line written
  // by hand: the first window as always, then sixteen of the twenty, inside the screen.
  void startBringsBackTheRemembered() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const std::string channel = picture_.toStdString() + "?two";
    QByteArray text = "[Channel]\nURL2=" + QByteArray::fromStdString(channel) +
                      "\nTime2=30\n[Windows]\nWindow1=not a window\n"
                      "Window2=10 10 166 137 4 1 http://deleted.example/cam.jpg\n";
    for (int entry = 3; entry <= 22; ++entry) {
      text += "Window" + QByteArray::number(entry) + "=" + QByteArray::number(screen.right()) +
              " " + QByteArray::number(entry) + " 166 137 " + QByteArray::number(entry % 10 + 1) +
              " 0 " + QByteArray::fromStdString(channel) + "\n";
    }
    QFile file(settings_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    ScriptedDialogs dialogs;
    Program program;
    ViewerProgram windows(program);
    windows.Start();
    QCOMPARE(windows.Windows().size(), std::size_t(17));
    const TForm1& first = *windows.Windows().front();
    QCOMPARE(first.state.CHNo, 1);
    QCOMPARE(first.pos(), QPoint(197, 112));
    for (std::size_t i = 1; i < windows.Windows().size(); ++i) {
      const TForm1& restored = *windows.Windows()[i];
      const int entry = static_cast<int>(i) + 2;
      QCOMPARE(restored.state.CHNo, 2);
      QCOMPARE(int(restored.state.SizeLv), entry % 10 + 1);
      QVERIFY(!restored.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      QCOMPARE(restored.pos(), QPoint(screen.right() - 165, entry));
    }
    QVERIFY(dialogs.Texts().empty());
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  QString picture_;
  QString settings_;
  int runs_ = 0;
};

QTEST_MAIN(ViewerProgramTest)
#include "test_viewer_program.moc"
