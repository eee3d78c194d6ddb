#include <QTemporaryDir>
#include <QTest>

#include "platform/Error.h"
#include "platform/files/LocalFile.h"
#include "platform/picture/JpegImage.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/LocalEntries.h"

// A local picture is read only from a regular file of sane size, and never blocks: a camera
// folder may hold anything a user or another program put there.
class LocalFileTest : public QObject {
  Q_OBJECT

 private slots:
  void picturesAreReadOnlyFromRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");  // the start of the error's message; empty: loaded
    QTest::newRow("regular file") << "jpeg"
                                  << "";
    QTest::newRow("link to a regular file") << "link to jpeg"
                                            << "";
    QTest::newRow("exactly 64 MiB") << "jpeg of 64 MiB"
                                    << "";
    QTest::newRow("one byte over 64 MiB") << "jpeg over 64 MiB"
                                          << "大きすぎます";
    QTest::newRow("sparse 1.5 GB") << "sparse 1.5 GB jpeg"
                                   << "大きすぎます";
    QTest::newRow("FIFO") << "fifo"
                          << "通常のファイルではありません";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "通常のファイルではありません";
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "通常のファイルではありません";
    QTest::newRow("link to /dev/zero") << "link to /dev/zero"
                                       << "通常のファイルではありません";
    QTest::newRow("folder") << "folder"
                            << "通常のファイルではありません";
  }

  void picturesAreReadOnlyFromRegularFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir folder;
    const QString path = MakeLocalEntry(folder.path(), kind, jpeg_);
    QVERIFY(!path.isEmpty());
    TJPEGImage image;
    try {
      image.LoadFromFile(path.toStdString());
      QVERIFY2(refusal.isEmpty(), "the file was read");
      QCOMPARE(image.Width(), 40);
      QCOMPARE(image.Height(), 30);
    } catch (const Error& error) {
      const QString message = QString::fromUtf8(error.what());
      QVERIFY2(!refusal.isEmpty() && message.startsWith(refusal), qPrintable(message));
      QVERIFY2(message.contains(path), qPrintable(message));
    }
  }

  void fileUrlsAreTheFileScheme_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("local");
    QTest::newRow("file:///") << "file:///srv/cam/now.jpg" << true;
    QTest::newRow("capitals") << "FILE:///srv/cam/now.jpg" << true;
    QTest::newRow("host form") << "file://host/now.jpg" << true;
    QTest::newRow("http naming a file in its query") << "http://h/x.jpg?src=file:/srv" << false;
    QTest::newRow("file:/ inside the scheme") << "xfile:/y" << false;
    QTest::newRow("too short") << "file" << false;
    QTest::newRow("empty") << "" << false;
  }

  void fileUrlsAreTheFileScheme() {
    QFETCH(QString, url);
    QFETCH(bool, local);
    QCOMPARE(IsFileUrl(url.toStdString()), local);
  }

 private:
  const QByteArray jpeg_ = MakeJpeg(ColourBlocks(40, 30));
};

QTEST_GUILESS_MAIN(LocalFileTest)
#include "test_localfile.moc"
