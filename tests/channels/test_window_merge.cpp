#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "channels/WindowMerge.h"
#include "platform/Limits.h"
#include "platform/files/IniFile.h"

using channels::RememberedWindow;
using channels::WindowList;

// The remembered windows' section of the settings file: what an entry must be to bring a window
// back, how a program's set joins what another writer or the user put there, and which of them
// a start brings back.

namespace {

RememberedWindow Window(const char* name, int x, int level = 4, bool onTop = true) {
  return {std::string("http://cam/") + name + ".jpg", level, QRect(x, 112, 166, 137), onTop};
}

// The entry line a program writes for Window(name, x, …).
QByteArray Line(int entry, const char* name, int x, int level = 4, bool onTop = true) {
  return "Window" + QByteArray::number(entry) + "=" + QByteArray::number(x) + " 112 166 137 " +
         QByteArray::number(level) + (onTop ? " 1" : " 0") + " http://cam/" + name + ".jpg\n";
}

std::array<std::string, CHMax + 1> Table(const std::vector<std::string>& names) {
  std::array<std::string, CHMax + 1> urls;
  urls[1] = "http://builtin/live/moka-Cam.jpg";
  for (std::size_t i = 0; i < names.size(); ++i) urls[i + 2] = "http://cam/" + names[i] + ".jpg";
  return urls;
}

}  // namespace

Q_DECLARE_METATYPE(WindowList)

class WindowMergeTest : public QObject {
  Q_OBJECT

 private slots:
  void entries_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("a window") << "500 112 166 137 4 1 http://cam/a.jpg" << true;
    QTest::newRow("off the screen's origin") << "-1280 -40 326 257 6 0 http://cam/a.jpg" << true;
    QTest::newRow("a URL with blanks") << "0 0 166 137 10 1 file:///my pictures/a b.jpg" << true;
    QTest::newRow("level 0") << "500 112 166 137 0 1 http://cam/a.jpg" << false;
    QTest::newRow("level 11") << "500 112 166 137 11 1 http://cam/a.jpg" << false;
    QTest::newRow("on top 2") << "500 112 166 137 4 2 http://cam/a.jpg" << false;
    QTest::newRow("no width") << "500 112 0 137 4 1 http://cam/a.jpg" << false;
    QTest::newRow("far away") << "99999999 112 166 137 4 1 http://cam/a.jpg" << false;
    QTest::newRow("a number too large for int") << "500 112 166 99999999999 4 1 u" << false;
    QTest::newRow("letters in a number") << "5x0 112 166 137 4 1 http://cam/a.jpg" << false;
    QTest::newRow("a field missing") << "500 112 166 4 1 http://cam/a.jpg" << false;
    QTest::newRow("two blanks") << "500  112 166 137 4 1 http://cam/a.jpg" << false;
    QTest::newRow("no URL") << "500 112 166 137 4 1 " << false;
    QTest::newRow("nothing after on top") << "500 112 166 137 4 1" << false;
    QTest::newRow("empty") << "" << false;
  }
  void entries() {
    QFETCH(QString, value);
    QFETCH(bool, valid);
    const auto window = channels::ParseRememberedWindow(value.toStdString());
    QCOMPARE(window.has_value(), valid);
  }

  // What an entry gives, field by field, and that a written entry reads back the same.
  void entryFields() {
    TIniFile ini({}, std::string_view());
    const RememberedWindow window{"http://cam/a b.jpg ", 7, QRect(-20, 30, 400, 317), false};
    QVERIFY(channels::MergeWindowChanges(ini, {}, {window}).empty());
    QCOMPARE(channels::StoredWindows(ini), WindowList{window});
  }

  // A program's set goes into free entries; what others wrote, and entries that are no windows,
  // keep their bytes; the windows it closed leave their entries free.
  void merge_data() {
    QTest::addColumn<QByteArray>("before");  // the file as it is now
    QTest::addColumn<WindowList>("taken");   // the windows the program took over or last wrote
    QTest::addColumn<WindowList>("open");    // the windows it has open now
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("no file") << QByteArray() << WindowList{}
                             << WindowList{Window("a", 363), Window("b", 529, 6, false)}
                             << "[Windows]\n" + Line(1, "a", 363) + Line(2, "b", 529, 6, false);
    QTest::newRow("after the channels")
        << QByteArray("[Channel]\r\nURL2=http://cam/a.jpg\r\nTime2=30\r\n") << WindowList{}
        << WindowList{Window("a", 363)}
        << "[Channel]\r\nURL2=http://cam/a.jpg\r\nTime2=30\r\n\r\n[Windows]\r\n" +
               Line(1, "a", 363).replace("\n", "\r\n");
    QTest::newRow("closed windows leave, their entries free")
        << "[Windows]\n" + Line(1, "a", 363) + Line(2, "b", 529)
        << WindowList{Window("a", 363), Window("b", 529)} << WindowList{Window("b", 529)}
        << "[Windows]\nWindow1=\n" + Line(2, "b", 529);
    QTest::newRow("a moved window takes the first free entry")
        << "[Windows]\n" + Line(1, "a", 363) + Line(2, "b", 529)
        << WindowList{Window("a", 363), Window("b", 529)}
        << WindowList{Window("a", 363), Window("b", 700)}
        << "[Windows]\n" + Line(1, "a", 363) + Line(2, "b", 700);
    QTest::newRow("another writer's windows are kept")
        << "[Windows]\n" + Line(1, "a", 363) + Line(2, "other", 900) << WindowList{Window("a", 363)}
        << WindowList{Window("c", 529)}
        << "[Windows]\n" + Line(1, "c", 529) + Line(2, "other", 900);
    QTest::newRow("bad lines keep their bytes and their entries")
        << QByteArray(
               "[Windows]\nWindow1=500 112 166 137 4 1\nWindow2 = ; by hand\n"
               "Window3=junk\n; a comment\n")
        << WindowList{} << WindowList{Window("a", 363)}
        << "[Windows]\nWindow1=500 112 166 137 4 1\nWindow2 = ; by hand\nWindow3=junk\n" +
               Line(4, "a", 363) + "; a comment\n";
    QTest::newRow("a window the file no longer holds is not looked for")
        << "[Windows]\n" + Line(1, "edited", 100) << WindowList{Window("a", 363)} << WindowList{}
        << "[Windows]\n" + Line(1, "edited", 100);
    QTest::newRow("two windows alike are two entries")
        << QByteArray() << WindowList{} << WindowList{Window("a", 363), Window("a", 363)}
        << "[Windows]\n" + Line(1, "a", 363) + Line(2, "a", 363);
    QTest::newRow("nothing changed")
        << "[Windows]\r\n" + Line(3, "a", 363) << WindowList{Window("a", 363)}
        << WindowList{Window("a", 363)} << "[Windows]\r\n" + Line(3, "a", 363);
  }
  void merge() {
    QFETCH(QByteArray, before);
    QFETCH(WindowList, taken);
    QFETCH(WindowList, open);
    QFETCH(QByteArray, after);
    TIniFile ini({}, before.toStdString());
    QVERIFY(channels::MergeWindowChanges(ini, taken, open).empty());
    QCOMPARE(QByteArray::fromStdString(ini.Bytes()), after);
  }

  // A section full of other entries takes no more: those windows are handed back.
  void fullSection() {
    std::string full = "[Windows]\n";
    for (int entry = 1; entry <= 64; ++entry) full += "Window" + std::to_string(entry) + "=x\n";
    TIniFile ini({}, full);
    const WindowList open{Window("a", 363)};
    QCOMPARE(channels::MergeWindowChanges(ini, {}, open), open);
    QCOMPARE(ini.Bytes(), full);
  }

  // A start brings back the windows whose channels are still there, on the slots that hold
  // them now, passing over bad lines, and no more than sixteen.
  void restore() {
    QByteArray text = "[Windows]\n" + Line(1, "b", 100) + "Window2=garbage\n" +
                      Line(3, "gone", 200) + Line(4, "a", 300);
    for (int entry = 5; entry <= 100; ++entry) text += Line(entry, "c", entry);
    const TIniFile ini({}, text.toStdString());
    const auto restored =
        channels::WindowsToRestore(channels::StoredWindows(ini), Table({"a", "b", "c"}));
    QCOMPARE(restored.size(), limits::kRestoredWindows);
    QCOMPARE(restored[0].slot, 3);
    QCOMPARE(restored[0].window, Window("b", 100));
    QCOMPARE(restored[1].slot, 2);
    QCOMPARE(restored[1].window, Window("a", 300));
    for (std::size_t i = 2; i < restored.size(); ++i) {
      QCOMPARE(restored[i].slot, 4);
      QCOMPARE(restored[i].window.place.x(), static_cast<int>(i) + 3);
    }
  }

  // A window on the built-in channel comes back on slot 1; one on a channel the table holds
  // twice, on the first of them.
  void restoreSlots() {
    std::array<std::string, CHMax + 1> urls = Table({"a", "a"});
    RememberedWindow builtIn = Window("x", 0);
    builtIn.url = urls[1];
    const auto restored = channels::WindowsToRestore({builtIn, Window("a", 1)}, urls);
    QCOMPARE(restored.size(), std::size_t(2));
    QCOMPARE(restored[0].slot, 1);
    QCOMPARE(restored[1].slot, 2);
  }

  // On a real file: a program's save keeps the user's hand edits and what else the file holds,
  // and the next start reads back its windows.
  void onDisk() {
    QTemporaryDir folder;
    const QString path = folder.path() + "/nanomiru.ini";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray handWritten =
        "[Channel]\r\nURL2=http://cam/a.jpg\r\nTime2=30\r\n[Windows]\r\nWindow1=by hand\r\n";
    file.write(handWritten);
    file.close();
    {
      TIniFile ini(path.toStdString());
      QVERIFY(channels::MergeWindowChanges(ini, {}, {Window("a", 363, 9, false)}).empty());
      ini.UpdateFile();
    }
    const TIniFile again(path.toStdString());
    QCOMPARE(again.ReadString("Windows", "Window1", ""), std::string("by hand"));
    QCOMPARE(again.ReadString("Channel", "URL2", ""), std::string("http://cam/a.jpg"));
    QCOMPARE(channels::StoredWindows(again), WindowList{Window("a", 363, 9, false)});
  }
};

QTEST_MAIN(WindowMergeTest)
#include "test_window_merge.moc"
