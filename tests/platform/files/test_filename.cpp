/*
 * Checks the free functions that cut off, replace and classify file name extensions, working on
 * strings alone without touching the disk. Qt Test runs each test method once per row of the table
 * filled by its _data partner, and the method fetches the columns by name. The expected extension
 * keeps its dot, and the same expected .ini path has to come from both replacing functions.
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
    // Only a dot after the last slash counts. In /a.d/b it belongs to the folder, so .ini is
    // appended and the folder name stays whole.
    QTest::newRow("dot in folder only") << "/a.d/b"
                                        << ""
                                        << "/a.d/b.ini";
    QTest::newRow("last dot") << "/a/b.tar.jpeg"
                              << ".jpeg"
                              << "/a/b.tar.ini";
    QTest::newRow("none") << ""
                          << ""
                          << ".ini";
    // A final dot is an extension by itself, so the result is /a/b.ini and not /a/b..ini.
    QTest::newRow("trailing dot") << "/a/b."
                                  << "."
                                  << "/a/b.ini";
    QTest::newRow("no folder") << "nanomiru"
                               << ""
                               << "nanomiru.ini";
    // A leading dot gets no special treatment: .b is all extension, which leaves just .ini.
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
    QCOMPARE(QString::fromStdString(ChangeFileExt(path.toStdString(), ".ini")), asIni);
    QCOMPARE(QString::fromStdString(ChangeFileExtToIni(path.toStdString())), asIni);
  }

  void jpegNames_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("exactly");  // needs no wrong-extension message
    QTest::addColumn<bool>("anyCase");  // loads as a JPEG picture
    QTest::newRow(".jpg") << ".jpg" << true << true;
    QTest::newRow(".jpeg") << ".jpeg" << true << true;
    QTest::newRow(".JPG") << ".JPG" << false << true;
    QTest::newRow(".Jpeg") << ".Jpeg" << false << true;
    QTest::newRow(".jpe") << ".jpe" << false << false;
    // The whole string has to match, so neither a .jpg at the start nor a missing dot is enough.
    QTest::newRow(".jpg.gz") << ".jpg.gz" << false << false;
    QTest::newRow("jpg without dot") << "jpg" << false << false;
    QTest::newRow("none") << "" << false << false;
  }

  void jpegNames() {
    QFETCH(QString, ext);
    QFETCH(bool, exactly);
    QFETCH(bool, anyCase);
    QCOMPARE(IsJpegExtensionExactly(ext.toStdString()), exactly);
    QCOMPARE(IsJpegExtensionAnyCase(ext.toStdString()), anyCase);
  }
};

QTEST_APPLESS_MAIN(FileNameTest)
#include "test_filename.moc"
