// Logic level: several windows of one program against FakeWindow, the recording stand-in for
// the window (tests/e2e/windows.py drives the same through real windows).
#include <QDir>
#include <QFile>
#include <QTest>

#include "channels/Channels.h"
#include "channels/NewWindowChannel.h"
#include "channels/WindowMerge.h"
#include "display/Zoom.h"
#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "state/ViewerState.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/ViewerFixture.h"

// Two windows share the program's channel table and nothing else; a channel deleted in one moves
// the other as it moves the one that deleted it; the windows a program ends with are written to
// the settings file beside what else it holds, and the next start brings back those it can.

namespace {

std::string SlotUrl(int slot) {
  return "http://cam" + std::to_string(slot) + ".example/now.jpg";
}

// One program with user channels in slots 2..users+1, and two windows of it, both on slot 1.
struct TwoWindows {
  explicit TwoWindows(int users) {
    channels::SetUpSlots(P);
    for (int slot = 2; slot <= users + 1; ++slot) {
      P.CHUrl[slot] = SlotUrl(slot);
      P.CHTime[slot] = 30000;
    }
    for (ViewerState* s : {&A, &B}) s->CurUrl = P.CHUrl[1];
  }
  Viewer InA() { return {P, A, windowA, windowA}; }
  Viewer InB() { return {P, B, windowB, windowB}; }
  void Show(ViewerState& s, int slot) {
    s.CHNo = s.CHPrev = slot;
    s.CurUrl = P.CHUrl[slot];
  }

  Program P;
  ViewerState A, B;
  FakeWindow windowA, windowB;
};

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The entry line a program writes for a window at x on url.
QByteArray Entry(int entry, int x, const std::string& url) {
  return "Window" + QByteArray::number(entry) + "=" + QByteArray::number(x) + " 112 166 137 4 1 " +
         QByteArray::fromStdString(url) + "\n";
}

}  // namespace

class WindowsLogicTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    UseDefaultUrl("http://builtin.example/live/moka-Cam.jpg");
  }

  void init() {
    path_ = home_->Path() + "/run" + QString::number(++runs_) + "/nanomiru.ini";
    QVERIFY(QDir().mkpath(QFileInfo(path_).path()));
    OverrideSettingsFilePath(path_.toStdString());
  }

  // Steps and zoom in one window leave the other where it was; a channel added in one is in the
  // other's way up.
  void statesAreIndependent() {
    TwoWindows w(2);
    channels::CHUpSub(w.InA());
    display::ZoomIn(w.InB());
    QCOMPARE(w.A.CHNo, 2);
    QCOMPARE(w.A.CurUrl, SlotUrl(2));
    QCOMPARE(w.B.CHNo, 1);
    QCOMPARE(w.B.CurUrl, w.P.CHUrl[1]);
    QCOMPARE(int(w.A.SizeLv), 4);
    QCOMPARE(int(w.B.SizeLv), 5);
    QVERIFY(w.windowB.Calls("Navigate").empty());
    QCOMPARE(w.windowA.Calls("Navigate"), std::vector<std::string>{"Navigate " + SlotUrl(2)});

    w.windowB.AnswerInput("http://added.example/a.jpg");
    w.windowB.AnswerInput("30");
    channels::AddChannel(w.InB());
    QCOMPARE(w.B.CHNo, 4);
    QCOMPARE(w.A.CHNo, 2);
    channels::CHUpSub(w.InA());
    channels::CHUpSub(w.InA());
    QCOMPARE(w.A.CurUrl, std::string("http://added.example/a.jpg"));
  }

  // Window A deletes slot 3 of channels in 2..5; B, wherever it is, goes on showing the same
  // camera when it still can, and moves down as A did when its own channel is the one deleted.
  void deleteMovesTheOtherWindow_data() {
    QTest::addColumn<int>("bSlot");
    QTest::addColumn<int>("bSlotAfter");
    QTest::addColumn<QString>("bUrlAfter");
    QTest::addColumn<bool>("bNavigates");
    QTest::newRow("below: stays") << 2 << 2 << QString::fromStdString(SlotUrl(2)) << false;
    QTest::newRow("the deleted one: moves down")
        << 3 << 2 << QString::fromStdString(SlotUrl(2)) << true;
    QTest::newRow("above: follows its camera")
        << 5 << 4 << QString::fromStdString(SlotUrl(5)) << false;
    QTest::newRow("slot 1: stays") << 1 << 1 << "http://builtin.example/live/moka-Cam.jpg" << false;
  }
  void deleteMovesTheOtherWindow() {
    QFETCH(int, bSlot);
    QFETCH(int, bSlotAfter);
    QFETCH(QString, bUrlAfter);
    QFETCH(bool, bNavigates);
    TwoWindows w(4);
    w.Show(w.A, 3);
    w.Show(w.B, bSlot);
    w.windowA.AnswerWarning(true);
    const int deleted = channels::DeleteChannel(w.InA());
    QCOMPARE(deleted, 3);
    QCOMPARE(w.A.CHNo, 2);
    channels::SlotRemoved(w.InB(), deleted);
    QCOMPARE(w.B.CHNo, bSlotAfter);
    QCOMPARE(QString::fromStdString(w.B.CurUrl), bUrlAfter);
    QCOMPARE(QString::fromStdString(w.P.CHUrl[w.B.CHNo]), bUrlAfter);
    QCOMPARE(w.windowB.Calls("Navigate").size(), std::size_t(bNavigates ? 1 : 0));
  }

  // A delete answered No, or refused on slot 1, deletes nothing, so no other window moves.
  void noDeleteNoMove() {
    TwoWindows w(2);
    w.Show(w.A, 2);
    w.windowA.AnswerWarning(false);
    QCOMPARE(channels::DeleteChannel(w.InA()), 0);
    w.Show(w.A, 1);
    QCOMPARE(channels::DeleteChannel(w.InA()), 0);
  }

  // With every channel on show, a new window takes its opener's; otherwise one not on show.
  void nextChannelOverWindows() {
    TwoWindows w(2);
    w.Show(w.A, 1);
    w.Show(w.B, 2);
    QCOMPARE(channels::NewWindowSlot(w.P.CHUrl, {w.A.CHNo, w.B.CHNo}, w.A.CHNo), 3);
    w.Show(w.A, 3);
    QCOMPARE(channels::NewWindowSlot(w.P.CHUrl, {1, w.A.CHNo, w.B.CHNo}, w.B.CHNo), 2);
  }

  // A start takes over the file's windows; as it ends, what it has open is written in their
  // place, hand edits and another writer's entries kept, and a window on a deleted channel is
  // gone from the file.
  void endingWritesTheSet() {
    const std::string kept = SlotUrl(2);
    WriteFile(path_, "[Channel]\nURL2=" + QByteArray::fromStdString(kept) +
                         "\nTime2=30\n[Windows]\nWindow1=by hand\n" + Entry(2, 400, kept) +
                         Entry(3, 600, "http://deleted.example/x.jpg"));
    FakeViewer v;
    FakeWindow window;
    channels::SetUpSlots(v.P);
    channels::IniReadSub(v.On(window));
    QCOMPARE(v.P.settings.windows.size(), std::size_t(2));
    const auto restored = channels::WindowsToRestore(v.P.settings.windows, v.P.CHUrl);
    QCOMPARE(restored.size(), std::size_t(1));
    QCOMPARE(restored[0].slot, 2);

    // Meanwhile another program remembers a window of its own.
    {
      TIniFile other(path_.toStdString());
      other.WriteString("Windows", "Window9", "900 112 166 137 4 1 " + kept);
      other.UpdateFile();
    }
    const RememberedWindow moved{kept, 6, QRect(10, 20, 326, 257), false};
    channels::RememberWindows(v.P, {moved});
    channels::SaveChannels(v.On(window), true);
    const TIniFile ini(path_.toStdString());
    QCOMPARE(ini.ReadString("Windows", "Window1", ""), std::string("by hand"));
    QCOMPARE(channels::StoredWindows(ini),
             (WindowList{moved, {kept, 4, QRect(900, 112, 166, 137), true}}));
    QCOMPARE(ini.ReadString("Channel", "URL2", ""), kept);
    QVERIFY(window.Calls("AskWarning").empty());
  }

  // A file that holds only remembered windows is no file of no use: closing does not offer to
  // delete it; and a program that ends with one window leaves no window behind it in the file.
  void onlyWindowsKeepTheFile() {
    WriteFile(path_, "[Windows]\n" + Entry(1, 400, "http://builtin.example/live/moka-Cam.jpg"));
    FakeViewer v;
    FakeWindow window;
    channels::SetUpSlots(v.P);
    channels::IniReadSub(v.On(window));
    channels::SaveChannels(v.On(window), true);
    QVERIFY(window.Calls("AskWarning").empty());
    QVERIFY(QFile::exists(path_));
    channels::RememberWindows(v.P, {});
    channels::SaveChannels(v.On(window), true);
    QVERIFY(channels::StoredWindows(TIniFile(path_.toStdString())).empty());
  }

  // A file that cannot take the windows does not keep the program from ending: it says so, and
  // the file is left as it was.
  void windowsTheFileCannotTake() {
    const QByteArray text =
        "[Channel]\nURL2=" + QByteArray::fromStdString(SlotUrl(2)) + "\nTime2=30\n";
    WriteFile(path_, text);
    FakeViewer v;
    FakeWindow window;
    channels::SetUpSlots(v.P);
    channels::IniReadSub(v.On(window));
    QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner));
    channels::RememberWindows(v.P, {{SlotUrl(2), 4, QRect(363, 112, 166, 137), true}});
    channels::SaveChannels(v.On(window), true);
    const std::vector<std::string> messages = window.Calls("ShowMessage");
    QCOMPARE(messages.size(), std::size_t(1));
    QVERIFY2(messages[0].find("開いているウィンドウを次回のために保存できませんでした") !=
                 std::string::npos,
             messages[0].c_str());
    QVERIFY(!v.P.settings.windowsAtEnd);
    QFile file(path_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  QString path_;
  int runs_ = 0;
};

QTEST_MAIN(WindowsLogicTest)
#include "test_windows_logic.moc"
