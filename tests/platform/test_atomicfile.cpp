/*
 * Runs AtomicFile and WriteFileAtomically on real temporary folders and judges them by what is on
 * disk afterwards. The replace and keep tests first plant something at the target name; a planted
 * link points into a second folder, where a write that went through it would show. Folder listings
 * then tell whether a temporary file was left behind. The last two tests cover a failed write and
 * a file dropped before Commit.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// A file that cannot be opened reads as empty, so callers compare with contents that are not
// empty.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Entries(const QString& folder) {
  // Without QDir::System a dangling link would be missing from the list.
  QStringList entries =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  entries.sort();
  return entries;
}

// lstat describes a link itself, not its target, and 07777 drops the file type bits. A missing
// name gives 0.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t Umask() {
  // The mask can only be read by setting it, so it is 0 for a moment and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Puts at path what a row names: "file" (mode 0640), "link" to victim, "dangling" link, "folder".
bool Plant(const QString& what, const QString& path, const QString& victim) {
  if (what == "file") {
    QFile file(path);
    // "earlier" is 7 bytes, so a short write fails here. The mode is set explicitly, whatever the
    // umask.
    return file.open(QIODevice::WriteOnly) && file.write("earlier") == 7 &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  }
  if (what == "link") return QFile::link(victim, path);
  if (what == "dangling") return QFile::link(victim + ".none", path);
  if (what == "folder") return QDir().mkdir(path);
  // An empty word plants nothing and succeeds; an unknown word fails the caller's QVERIFY.
  return what.isEmpty();
}

}  // namespace

// The one writer for settings, cache and snapshots: whole or nothing, never through a link.
class AtomicFileTest : public QObject {
  Q_OBJECT

 private slots:
  void replaceTakesTheNameItself_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("mode");  // of the file written
    // With a umask of 022 this is 0644. The link rows expect it too, as the link gives way to a
    // new file and the victim's 0640 is not taken over.
    const int fresh = 0666 & ~Umask();
    QTest::newRow("nothing") << "" << true << fresh;
    QTest::newRow("regular file keeps its mode") << "file" << true << 0640;
    QTest::newRow("link to a file") << "link" << true << fresh;
    QTest::newRow("dangling link") << "dangling" << true << fresh;
    QTest::newRow("folder") << "folder" << false << 0;
  }

  void replaceTakesTheNameItself() {
    QFETCH(QString, planted);
    QFETCH(bool, written);
    QFETCH(int, mode);
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    QVERIFY(Plant("file", victim, {}));
    const QString path = folder.filePath("name.jpg");
    QVERIFY(Plant(planted, path, victim));

    try {
      WriteFileAtomically(path.toStdString(), "new", 0666);
      QVERIFY(written);
      QCOMPARE(ReadAll(path), QByteArray("new"));
      QVERIFY(!QFileInfo(path).isSymLink());
      QCOMPARE(int(ModeOf(path)), mode);
    } catch (const Error& error) {
      // Only the folder row may throw; any other row fails here and shows the error's text.
      QVERIFY2(!written, error.what());
      QVERIFY(QFileInfo(path).isDir());
    }
    QCOMPARE(Entries(folder.path()), QStringList{"name.jpg"});
    QCOMPARE(ReadAll(victim), QByteArray("earlier"));
    // A write through the dangling link would have created victim.none here.
    QCOMPARE(Entries(elsewhere.path()), QStringList{"victim"});
  }

  void keepNeverReplaces_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("regular file") << "file";
    QTest::newRow("link to a file") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("folder") << "folder";
  }

  void keepNeverReplaces() {
    QFETCH(QString, planted);
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    QVERIFY(Plant("file", victim, {}));
    const QString path = folder.filePath("NanoMi_240131-235907.jpg");
    QVERIFY(Plant(planted, path, victim));

    AtomicFile file(path.toStdString(), 0666, AtomicFile::Existing::kKeep);
    QVERIFY(file.Write("new"));
    // Commit returns the name it really used: with the plain one taken, "-2" goes before the
    // extension. A dangling link counts as taken too.
    QCOMPARE(QString::fromStdString(file.Commit()), folder.filePath("NanoMi_240131-235907-2.jpg"));
    QCOMPARE(ReadAll(folder.filePath("NanoMi_240131-235907-2.jpg")), QByteArray("new"));
    QCOMPARE(Entries(folder.path()),
             (QStringList{"NanoMi_240131-235907-2.jpg", "NanoMi_240131-235907.jpg"}));
    QCOMPARE(ReadAll(victim), QByteArray("earlier"));
    if (planted == "file") QCOMPARE(ReadAll(path), QByteArray("earlier"));
  }

  // A write cut short (a full disk) fails at Commit and leaves the folder as it was.
  void shortWriteLeavesNothing_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("replace") << true;
    QTest::newRow("keep") << false;
  }

  void shortWriteLeavesNothing() {
    QFETCH(bool, replace);
    QTemporaryDir folder;
    const QString path = folder.filePath("name.jpg");
    QVERIFY(Plant("file", path, {}));
    {
      // Declared before the file, so the file is destroyed while the limit still holds.
      FileSizeLimit limit(1024);
      AtomicFile file(path.toStdString(), 0666,
                      replace ? AtomicFile::Existing::kReplace : AtomicFile::Existing::kKeep);
      QVERIFY(!file.Write(std::string(4000, 'x')));
      // One failed write spoils the file: later writes fail too, and Commit throws instead of
      // publishing a cut file.
      QVERIFY(!file.Write("more"));
      QVERIFY_THROWS_EXCEPTION(Error, file.Commit());
    }
    QCOMPARE(Entries(folder.path()), QStringList{"name.jpg"});
    QCOMPARE(ReadAll(path), QByteArray("earlier"));
  }

  // A file never committed leaves nothing behind.
  void uncommittedFileLeavesNothing() {
    QTemporaryDir folder;
    {
      // The inner scope destroys the file without Commit before the folder is listed.
      AtomicFile file(folder.filePath("name.jpg").toStdString(), 0666, AtomicFile::Existing::kKeep);
      QVERIFY(file.Write("half"));
    }
    QCOMPARE(Entries(folder.path()), QStringList());
  }
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "test_atomicfile.moc"
