/*
 * Drives a viewer form through its buttons, menu actions, keys and mouse, then checks the state,
 * window flags, painted pixels, settings file and snapshot files that result. The tests share one
 * loopback server and one temporary home, both made in initTestCase, while forms are made afresh
 * inside the test functions. ScriptedDialogs stands in for real dialogs, so a test can read
 * afterwards what was shown. What a form does often finishes in the event loop, so the tests wait
 * for signals or poll with a time limit before they compare.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "display/FetchDisplay.h"
#include "display/Snapshot.h"
#include "platform/files/AppPaths.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/SnapshotDownload.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"
#include "viewer/Version.h"

// Qt Test runs a slot once per row of the table filled by the slot of the same name ending in
// _data, and a slot without such a partner once.
class WindowCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before all tests. The server has to exist before UseDefaultUrl, because its URLs
  // contain the port it got when it began to listen.
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    QDir(home_->Path()).mkpath("Desktop");
    server_ = std::make_unique<TestHttpServer>();
    builtIn_ = MakeJpeg(ColourBlocks(320, 240));
    // The two pictures differ in size and content, so the bytes of a saved file tell which channel
    // they came from.
    user_ = MakeJpeg(ColourBlocks(200, 100));
    server_->Route("/live/moka-Cam.jpg", TestHttpServer::Content(builtIn_));
    server_->Route("/user.jpg", TestHttpServer::Content(user_));
    UseDefaultUrl(server_->Url("/live/moka-Cam.jpg"));
    OverrideSettingsFilePath(home_->Path().toStdString() + "/nanomiru.ini");
  }

  // Qt Test calls this before each test function and each data row, so settings saved by one row
  // are not read by the next. A file that is not there is no error here.
  void init() { QFile::remove(home_->Path() + "/nanomiru.ini"); }

  // Each key of the map, with and without shift, after a toolbar button has been clicked.
  void keyMap_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("buttonFirst");
    // The expected change of SizeLv, with 4 standing for no change: 3 means one level down (3 - 4
    // = -1) and 5 one level up.
    QTest::addColumn<int>("level");
    // The expected CHNo afterwards. Starting from slot 1 with slots 2 to 4 filled, Up goes to 2
    // and Down wraps round to 4.
    QTest::addColumn<int>("slot");
    const struct {
      Qt::Key key;
      int level;
      int slot;
    } keys[] = {
        {Qt::Key_Left, 3, 1}, {Qt::Key_J, 3, 1},     {Qt::Key_Right, 5, 1}, {Qt::Key_L, 5, 1},
        {Qt::Key_Up, 4, 2},   {Qt::Key_I, 4, 2},     {Qt::Key_Down, 4, 4},  {Qt::Key_K, 4, 4},
        {Qt::Key_A, 4, 1},    {Qt::Key_Space, 4, 1},
    };
    // Ten keys, with and without shift, with and without a click first, make 40 rows. Shift is
    // expected to change nothing, so both shift rows of a key share the same level and slot.
    for (const auto& row : keys) {
      for (bool shift : {false, true}) {
        for (bool buttonFirst : {false, true}) {
          const QString name = QKeySequence(row.key).toString() + (shift ? " shift" : "") +
                               (buttonFirst ? " after a button" : "");
          QTest::newRow(name.toUtf8())
              << int(row.key) << shift << buttonFirst << row.level << row.slot;
        }
      }
    }
  }
  void keyMap() {
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(bool, buttonFirst);
    QFETCH(int, level);
    QFETCH(int, slot);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    // Slots 2 to 4 are filled so that a channel step has somewhere to go and the wrap from 1 ends
    // at 4.
    for (int n = 2; n <= 4; ++n) {
      P.CHUrl[n] = server_->Url("/user.jpg").toStdString();
      P.CHTime[n] = 60000;
    }
    form->show();
    // Waits for the window to be active, not merely exposed, because keyboard focus is given to
    // the active window.
    QVERIFY(QTest::qWaitForWindowActive(form.get(), PatienceMs(5000)));
    if (buttonFirst) QTest::mouseClick(form->SBtn, Qt::LeftButton);
    // Read after the optional click, so the comparison below measures the key alone.
    const int startLevel = S.SizeLv;
    // No control takes the focus from the window, so the key reaches the map.
    QCOMPARE(QApplication::focusWidget(), form.get());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                    shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(int(S.SizeLv) - startLevel, level - 4);
    QCOMPARE(S.CHNo, slot);
    QVERIFY(dialogs.Shown().empty());
  }

  // Off, then on: the flag and the check mark follow, and each switch fetches again.
  void alwaysOnTopSwitch() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));
    // The first picture has to arrive before the loop starts, or its request could be mistaken for
    // the one that a switch causes.
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    const QRect place = form->geometry();
    QVERIFY(form->PopMnuFrntChk->isChecked());
    // The item starts checked, so the first trigger switches it off and the second on again.
    for (const bool onTop : {false, true}) {
      const int fetches = server_->Requests("/live/moka-Cam.jpg");
      // The spy is made before the trigger, so a completion that comes quickly is still recorded.
      QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
      form->PopMnuFrntChk->trigger();
      QCOMPARE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
      QCOMPARE(form->PopMnuFrntChk->isChecked(), onTop);
      // Changing a widget's window flags in Qt can hide it, so the test checks that the window is
      // still shown, at the same place and the same size level.
      QVERIFY(form->isVisible());
      QCOMPARE(form->geometry(), place);
      QCOMPARE(int(S.SizeLv), 4);
      QVERIFY(completions.wait(PatienceMs(10000)));
      // Exactly one more request per switch: a missing fetch and a doubled one both fail here.
      QCOMPARE(server_->Requests("/live/moka-Cam.jpg"), fetches + 1);
    }
    QVERIFY(dialogs.Shown().empty());
  }

  // While any dialog is open the viewer is not kept above other windows; once it has closed the
  // viewer is kept on top again, unless the user had switched that off.
  void dialogsLiftAlwaysOnTop_data() {
    QTest::addColumn<DialogKind>("kind");
    QTest::addColumn<bool>("onTop");
    const std::pair<DialogKind, const char*> kinds[] = {{DialogKind::Message, "message"},
                                                        {DialogKind::Warning, "warning"},
                                                        {DialogKind::Input, "input box"},
                                                        {DialogKind::Error, "error box"}};
    for (const auto& [kind, name] : kinds) {
      for (const bool onTop : {true, false}) {
        QTest::addRow("%s, %s", name, onTop ? "always on top" : "not on top") << kind << onTop;
      }
    }
  }
  void dialogsLiftAlwaysOnTop() {
    QFETCH(DialogKind, kind);
    QFETCH(bool, onTop);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));
    // The viewer starts on top, so a single trigger switches that off for the "not on top" rows.
    if (!onTop) form->PopMnuFrntChk->trigger();
    // A widget has a native window handle once it has been shown, so this is read after the
    // exposure wait.
    QWindow* window = form->windowHandle();
    std::vector<bool> keptOnTop;
    // The script runs while the dialog counts as open, so it records the flag at that moment. It
    // holds references to locals of this function and must not be called after the function has
    // returned.
    SetDialogScript([&](const DialogRequest&) {
      keptOnTop.push_back(window->flags().testFlag(Qt::WindowStaysOnTopHint));
      return DialogAnswer{};
    });

    switch (kind) {
      case DialogKind::Message:
        form->About1->trigger();
        break;
      case DialogKind::Warning:
        form->AskWarning("?");
        break;
      case DialogKind::Input:
        form->PopMnuUrlPlus->trigger();
        break;
      case DialogKind::Error:
        ShowErrorBox("!");
        break;
    }

    // Comparing the whole vector checks two things at once: one dialog was asked for, and the flag
    // was clear while it was open.
    QCOMPARE(keptOnTop, std::vector<bool>{false});
    // The native window must be the same object as before the dialog. The next line also reads
    // through the old pointer, so this check has to come first.
    QCOMPARE(form->windowHandle(), window);
    QCOMPARE(window->flags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    // The widget and its native window each report flags of their own, so both are compared with
    // the user's choice.
    QCOMPARE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
  }

  // Every pixel of the window is painted once events have settled, however large it has just
  // grown: the frame to its last row, the picture, and the client area the picture leaves bare.
  void windowIsPaintedToItsEdges_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fill");
    QTest::newRow("picture filling the client area") << QSize(3000, 2000) << true;
    QTest::newRow("no picture, not filling") << QSize(800, 600) << false;
  }
  void windowIsPaintedToItsEdges() {
    QFETCH(QSize, size);
    QFETCH(bool, fill);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    // With the timer stopped, no periodic refresh can bring a picture back after ClearPicture or
    // replace it between the grab and the comparison.
    form->RefTimer->SetEnabled(false);
    if (!fill) {
      form->ClearPicture();
      form->SetPictureFill(false);
    }

    form->ResizeWindow(size);
    // The lowest client row, just above the bottom frame. For 800 × 600 the frame probe below lies
    // at (400, 598), one pixel in from the last row, 599.
    const QPoint lastRow(size.width() / 2, size.height() - kFrame - 1);
    const QPoint bottomFrame(size.width() / 2, size.height() - 2);
    // The frame is expected in the palette's button colour and the bare client area in its window
    // colour, which tells the two apart.
    const QColor button = form->palette().button().color();
    QImage shown;
    // The macro evaluates its expression again on each try, so the screen is grabbed anew until
    // the frame is painted, and shown keeps the grab that passed.
    QTRY_VERIFY_WITH_TIMEOUT(
        (shown = form->screen()->grabWindow(form->winId()).toImage()).pixelColor(bottomFrame) ==
            button,
        PatienceMs(10000));

    QCOMPARE(shown.size(), size);
    QCOMPARE(shown.pixelColor(size.width() - 2, size.height() / 2), button);
    if (fill) {
      // The picture's lowest row, not what the window's memory held before.
      QCOMPARE(shown.pixelColor(lastRow),
               form->Image1->Prepared().pixelColor(lastRow - form->Image1->pos()));
    } else {
      QCOMPARE(shown.pixelColor(lastRow), form->palette().window().color());
    }
    QVERIFY(dialogs.Shown().empty());
  }

  void minimiseAndRestore() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));
    const QSize size = form->size();
    // The null entry stands for the toolbar button. Its cast is needed because the list's elements
    // must share one type, and a bare nullptr has a type of its own.
    for (QAction* minimise : {static_cast<QAction*>(nullptr), form->PopMnuMin}) {
      if (minimise) {
        minimise->trigger();
      } else {
        QTest::mouseClick(form->MinBtn, Qt::LeftButton);
      }
      // The window system carries out minimising and restoring in its own time, so both states are
      // polled for.
      QTRY_VERIFY_WITH_TIMEOUT(form->isMinimized(), PatienceMs(5000));
      form->showNormal();
      QTRY_VERIFY_WITH_TIMEOUT(!form->isMinimized(), PatienceMs(5000));
      QCOMPARE(form->size(), size);
      QCOMPARE(int(S.SizeLv), 4);
    }
  }

  void aboutBox() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    form->About1->trigger();
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown().front().kind, DialogKind::Message);
    // The whole text has to match, with CR LF line breaks and a blank line between its parts.
    QCOMPARE(dialogs.Texts().front(), std::string("ナノみる  ver.") + kProgramVersion + "\r\n\r\n" +
                                          DevHPUrl + "\r\n\r\nmailto: " + DevMailAddress);
  }

  // Exit and a double-click on the picture both close through the close handler, which saves.
  void closingSavesTheChannels_data() {
    QTest::addColumn<bool>("byDoubleClick");
    QTest::newRow("exit item") << false;
    QTest::newRow("double-click") << true;
  }
  void closingSavesTheChannels() {
    QFETCH(bool, byDoubleClick);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));
    // Set directly in the program after the form is up, so these values can reach the settings
    // file only through a later save.
    P.CHUrl[2] = server_->Url("/user.jpg").toStdString();
    P.CHTime[2] = 60000;
    if (byDoubleClick) {
      QTest::mouseDClick(form->Image1, Qt::LeftButton);
    } else {
      form->Exit1->trigger();
    }
    // Checked without waiting: the window must be closed by the time the click or the menu action
    // returns.
    QVERIFY(!form->isVisible());
    QFile settings(home_->Path() + "/nanomiru.ini");
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY(text.contains("URL2=" + server_->Url("/user.jpg").toUtf8()));
    // CHTime is 1000 times the figure in the file, so 60000 is saved as 60.
    QVERIFY(text.contains("Time2=60"));
  }

  // The command menu, item by item ("-" a separator line), the new-window item in the channel
  // group after the delete item.
  void menuItems() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QStringList captions;
    // A separator is written as "-" because its own text would not show in the comparison. The &
    // before a letter marks the menu mnemonic and is part of the text compared.
    for (const QAction* action : form->PopupMenu1->actions()) {
      captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QCOMPARE(captions, QStringList({"更新(&R)",
                                    "中止(&S)",
                                    "-",
                                    "チャンネル変更(昇順)(&U)",
                                    "チャンネル変更(降順)(&D)",
                                    "-",
                                    "チャンネルを追加(&P)",
                                    "このチャンネルを削除(&E)",
                                    "新しいウィンドウで表示(&W)",
                                    "-",
                                    "最小化(&M)",
                                    "-",
                                    "常に前面に表示(&F)",
                                    "-",
                                    "「ナノみる」開発HPへ(&T)",
                                    "本家「モカリンライブカム」へ(&L)",
                                    "-",
                                    "バージョン情報(&V)",
                                    "-",
                                    "終了(&Q)"}));
  }

  void snapshotName_data() {
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<QString>("name");
    // The stamp is two digits each of year, month and day, then hour, minute and second. Month 1
    // and second 7 show that single digits are padded: 240131-235907.
    QTest::newRow("user channel") << false << "NanoMi_240131-235907.jpg";
    QTest::newRow("built-in channel") << true << "Mok_240131-235907.jpg";
  }
  void snapshotName() {
    QFETCH(bool, builtIn);
    QFETCH(QString, name);
    const QDateTime when(QDate(2024, 1, 31), QTime(23, 59, 7));
    QCOMPARE(QString::fromStdString(display::SnapshotFileName(when, builtIn)), name);
  }

  // "Cap" saves the current channel's served bytes on the desktop; a failure leaves nothing and
  // says so in the default error box, with the file's path and the reason.
  void snapshotToDesktop_data() {
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<QString>("path");    // the user channel's path on the server
    QTest::addColumn<QString>("reason");  // empty when the snapshot is saved
    QTest::newRow("built-in") << true << ""
                              << "";
    QTest::newRow("user channel") << false << "/user.jpg"
                                  << "";
    // "refused" is a marker that the test looks for, not a path on the server.
    QTest::newRow("refused") << false << "refused"
                             << "接続できません";
    QTest::newRow("server error") << false << "/absent.jpg"
                                  << "HTTP 404";
  }
  void snapshotToDesktop() {
    QFETCH(bool, builtIn);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    ScriptedDialogs dialogs;
    QDir desktop(home_->Path() + "/Desktop");
    // The home is shared by all rows, so files of earlier rows are removed first. Hidden files are
    // included here and in the later listing, so a hidden leftover would be noticed too.
    for (const QString& old : desktop.entryList(QDir::Files | QDir::Hidden)) desktop.remove(old);
    auto form = MakeViewer();
    ViewerState& S = form->state;
    if (!builtIn) {
      // Listening and then closing yields a port that was just given up, so connecting to it is
      // refused. Url still works after Close because the server remembers its port.
      TestHttpServer closed;
      closed.Close();
      S.CurUrl = (path == "refused" ? closed.Url("/user.jpg") : server_->Url(path)).toStdString();
      display::NavigateCurUrl(form->Self());
    }
    QSignalSpy finished(form->DomEvent1, &TDomEvent::Finished);
    QTest::mouseClick(form->CapBtn, Qt::LeftButton);
    QVERIFY(finished.wait(PatienceMs(10000)));
    const QStringList files = desktop.entryList(QDir::Files | QDir::Hidden);
    if (!reason.isEmpty()) {
      QVERIFY2(files.isEmpty(), qPrintable(files.join(", ")));
      QCOMPARE(dialogs.Shown().size(), std::size_t(1));
      QCOMPARE(dialogs.Shown().front().kind, DialogKind::Error);
      const QString text = QString::fromStdString(dialogs.Shown().front().text);
      // The error text is matched up to the name's prefix, since the rest of the name depends on
      // the time of the click.
      QVERIFY2(text.contains(desktop.filePath("NanoMi_")), qPrintable(text));
      QVERIFY2(text.contains(reason, Qt::CaseInsensitive), qPrintable(text));
      return;
    }
    QCOMPARE(files.size(), 1);
    QVERIFY(files.front().startsWith(builtIn ? "Mok_" : "NanoMi_"));
    QFile saved(desktop.filePath(files.front()));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file must equal the served bytes exactly, so a picture decoded and encoded again would
    // fail.
    QCOMPARE(saved.readAll(), builtIn ? builtIn_ : user_);
    QVERIFY(dialogs.Shown().empty());
  }

 private:
  // Members are destroyed in reverse order, so the server goes before the home directory.
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  QByteArray builtIn_;
  QByteArray user_;
};

// Supplies main with an application object. The .moc include after it is needed because a class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(WindowCommandsTest)
#include "test_window_commands.moc"
