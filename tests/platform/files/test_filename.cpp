/*
 * Checks how a path's extension is found and replaced, and how a name is sorted into a kind of
 * file, case by case. QTest calls each test's _data function first and then runs the test once per
 * row, with the row's columns fetched by name. The path functions work on std::string, so each
 * test converts the QString columns on the way in, and extensionRule converts the results back.
 */
#include <QTest>

#include "platform/files/AppPaths.h"
#include "platform/files/FileName.h"

// One rule for a file name's extension and for a JPEG's name, wherever the viewer asks.
class FileNameTest : public QObject {
  Q_OBJECT

 private slots:
  void extensionRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("asIni");
    QTest::newRow("plain") << "/a/b.jpg"
                           << ".jpg"
                           << "/a/b.ini";
    QTest::newRow("dot in folder only") << "/a.d/b"
                                        << ""
                                        << "/a.d/b.ini";
    QTest::newRow("last dot") << "/a/b.tar.jpeg"
                              << ".jpeg"
                              << "/a/b.tar.ini";
    QTest::newRow("none") << ""
                          << ""
                          << ".ini";
    // The dot alone counts as the extension, so replacing it gives "b.ini", not "b..ini".
    QTest::newRow("trailing dot") << "/a/b."
                                  << "."
                                  << "/a/b.ini";
    QTest::newRow("no folder") << "nanomiru"
                               << ""
                               << "nanomiru.ini";
    // A leading dot is treated like any other last dot: ".b" is all extension, and nothing of the
    // name is left in front of ".ini".
    QTest::newRow("hidden file") << "/a/.b"
                                 << ".b"
                                 << "/a/.ini";
    QTest::newRow("capitals kept") << "/a/b.JPG"
                                   << ".JPG"
                                   << "/a/b.ini";
  }

  void extensionRule() {
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, asIni);
    QCOMPARE(QString::fromStdString(ExtractFileExt(path.toStdString())), ext);
    // The general replacement and the .ini shortcut must give the same path, so both are held to
    // one column.
    QCOMPARE(QString::fromStdString(ChangeFileExt(path.toStdString(), ".ini")), asIni);
    QCOMPARE(QString::fromStdString(ChangeFileExtToIni(path.toStdString())), asIni);
  }

  void jpegNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");      // FileKind
    QTest::addColumn<bool>("anyCase");  // loads as a JPEG picture
    const int jpeg = int(FileKind::kJpeg), otherCase = int(FileKind::kJpegOtherCase);
    const int nameless = int(FileKind::kNameless), other = int(FileKind::kOther);
    QTest::newRow(".jpg") << "/cam/now.jpg" << jpeg << true;
    QTest::newRow(".jpeg") << "/cam/now.jpeg" << jpeg << true;
    QTest::newRow(".JPG") << "/cam/NOW.JPG" << otherCase << true;
    QTest::newRow(".Jpeg") << "/cam/now.Jpeg" << otherCase << true;
    QTest::newRow(".jpe") << "/cam/now.jpe" << other << false;
    // The last extension decides, so ".gz" hides the ".jpg" before it.
    QTest::newRow(".jpg.gz") << "/cam/now.jpg.gz" << other << false;
    QTest::newRow("jpg without dot") << "/cam/nowjpg" << nameless << false;
    QTest::newRow("none") << "/cam/now" << nameless << false;
    QTest::newRow("dotted folder") << "/cam/v1.2/now" << nameless << false;
    QTest::newRow("extension alone") << ".jpg" << jpeg << true;
  }

  void jpegNames() {
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(bool, anyCase);
    QCOMPARE(int(FileKindOf(path.toStdString())), kind);
    QCOMPARE(IsJpegNamed(FileKindOf(path.toStdString())), anyCase);
  }
};

QTEST_APPLESS_MAIN(FileNameTest)
#include "test_filename.moc"
