/*
 * Checks three ways of writing a file: WriteFileAtomically, AtomicFile with its Write and Commit,
 * and RewriteThroughSpare. Most tests plant something at the target name first, such as a link, a
 * folder or a pipe, then write and look at the content, the mode and the full folder listing. The
 * listing shows leftover temporary files, and a victim file in a second folder shows whether a
 * write went through a link. Full disks are imitated with a limit on file size.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// A file that can't be opened reads as empty, so an empty result doesn't prove that the file
// exists.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and System are needed to see dot files, dangling links and pipes, which a plain listing
// leaves out. Sorting makes the order fit for comparison.
QStringList Entries(const QString& folder) {
  QStringList entries =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  entries.sort();
  return entries;
}

// lstat looks at a link itself and not at its target. A missing file gives 0.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t Umask() {
  // The mask can be read only by setting it, so it is 0 for a moment and then put back; a file
  // created in between would get its mode unmasked.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Puts at path what a row names: "file" (mode 0640), "link" to victim, "dangling" link,
// "hardlink" to victim, "pipe" (a FIFO), "folder".
bool Plant(const QString& what, const QString& path, const QString& victim) {
  // The write has to report all 7 bytes of "earlier", and the mode is set explicitly so that it
  // doesn't depend on the umask.
  if (what == "file") {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("earlier") == 7 &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  }
  if (what == "link") return QFile::link(victim, path);
  // Nothing creates the ".none" name, so the link has no target.
  if (what == "dangling") return QFile::link(victim + ".none", path);
  if (what == "hardlink") {
    return ::link(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()) == 0;
  }
  if (what == "pipe") return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
  if (what == "folder") return QDir().mkdir(path);
  // An empty name plants nothing and succeeds, while an unknown one returns false, so a misspelt
  // row fails at once.
  return what.isEmpty();
}

// A folder to write in, and beside it a file ("earlier", mode 0640) that no write may reach
// through what is planted in the folder.
struct Scene {
  QTemporaryDir folder;
  QTemporaryDir elsewhere;
  // Members are initialised in the order they are declared: elsewhere has to exist before victim
  // is named, and victim has to be named before it is planted.
  QString victim = elsewhere.filePath("victim");
  bool victimPlanted = Plant("file", victim, {});
};

}  // namespace

// The writers for settings, cache and snapshots: whole or nothing, never through a link.
class AtomicFileTest : public QObject {
  Q_OBJECT

 private slots:
  void replaceTakesTheNameItself_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("mode");  // of the file written
    // The mode of a new file depends on the umask of whoever runs the test: with 022 it is 0644.
    const int fresh = 0666 & ~Umask();
    QTest::newRow("nothing") << "" << true << fresh;
    QTest::newRow("regular file keeps its mode") << "file" << true << 0640;
    // The link is replaced by a new file, which gets the fresh mode and not the 0640 of the link's
    // target.
    QTest::newRow("link to a file") << "link" << true << fresh;
    QTest::newRow("dangling link") << "dangling" << true << fresh;
    QTest::newRow("folder") << "folder" << false << 0;
  }

  void replaceTakesTheNameItself() {
    QFETCH(QString, planted);
    QFETCH(bool, written);
    QFETCH(int, mode);
    const Scene scene;
    QVERIFY(scene.victimPlanted);
    const QString path = scene.folder.filePath("name.jpg");
    QVERIFY(Plant(planted, path, scene.victim));

    try {
      WriteFileAtomically(path.toStdString(), "new", 0666);
      // A row that expects failure must not get this far; it has to arrive in the catch block with
      // its folder still in place.
      QVERIFY(written);
      QCOMPARE(ReadAll(path), QByteArray("new"));
      QVERIFY(!QFileInfo(path).isSymLink());
      QCOMPARE(int(ModeOf(path)), mode);
    } catch (const Error& error) {
      QVERIFY2(!written, error.what());
      QVERIFY(QFileInfo(path).isDir());
    }
    // These checks run after success and failure alike: no temporary file is left, and the victim
    // would read "new" had the write followed the link.
    QCOMPARE(Entries(scene.folder.path()), QStringList{"name.jpg"});
    QCOMPARE(ReadAll(scene.victim), QByteArray("earlier"));
    QCOMPARE(Entries(scene.elsewhere.path()), QStringList{"victim"});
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
    const Scene scene;
    QVERIFY(scene.victimPlanted);
    const QString path = scene.folder.filePath("NanoMi_240131-235907.jpg");
    QVERIFY(Plant(planted, path, scene.victim));

    AtomicFile file(path.toStdString(), 0666, AtomicFile::Existing::kKeep);
    QVERIFY(file.Write("new"));
    // Commit returns the name it really used. The taken name gets "-2" before its extension, even
    // if what takes it is a dangling link or a folder.
    QCOMPARE(QString::fromStdString(file.Commit()),
             scene.folder.filePath("NanoMi_240131-235907-2.jpg"));
    QCOMPARE(ReadAll(scene.folder.filePath("NanoMi_240131-235907-2.jpg")), QByteArray("new"));
    // "-" sorts before ".", so the numbered name comes first.
    QCOMPARE(Entries(scene.folder.path()),
             (QStringList{"NanoMi_240131-235907-2.jpg", "NanoMi_240131-235907.jpg"}));
    QCOMPARE(ReadAll(scene.victim), QByteArray("earlier"));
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
      // The limit and the file both end with this block, so the checks below see the folder after
      // the unfinished file has been cleaned up.
      FileSizeLimit limit(1024);
      AtomicFile file(path.toStdString(), 0666,
                      replace ? AtomicFile::Existing::kReplace : AtomicFile::Existing::kKeep);
      QVERIFY(!file.Write(std::string(4000, 'x')));
      // Once a write has failed, a later short one has to fail too, and Commit must throw rather
      // than keep a file with a gap.
      QVERIFY(!file.Write("more"));
      QVERIFY_THROWS_EXCEPTION(Error, file.Commit());
    }
    QCOMPARE(Entries(folder.path()), QStringList{"name.jpg"});
    QCOMPARE(ReadAll(path), QByteArray("earlier"));
  }

  // Each rewrite is whole and private, and the spare keeps the content before; whatever was
  // planted at either name is replaced, never written through, and never blocks the write.
  void rewriteThroughSpare_data() {
    QTest::addColumn<QString>("atPath");
    QTest::addColumn<QString>("atSpare");
    QTest::newRow("nothing yet") << QString() << QString();
    QTest::newRow("readable file at the name") << "file" << QString();
    QTest::newRow("link at the name") << "link" << QString();
    QTest::newRow("readable file as spare") << QString() << "file";
    QTest::newRow("link as spare") << QString() << "link";
    QTest::newRow("dangling link as spare") << QString() << "dangling";
    QTest::newRow("hard link as spare") << QString() << "hardlink";
    // Opening a pipe for writing waits until someone reads from it, so a write into the planted
    // spare would hang the test.
    QTest::newRow("pipe as spare") << QString() << "pipe";
  }

  void rewriteThroughSpare() {
    QFETCH(QString, atPath);
    QFETCH(QString, atSpare);
    const Scene scene;
    QVERIFY(scene.victimPlanted);
    const QString path = scene.folder.filePath("cam.jpg");
    // Asks SpareOf for the name, so the rows hold whatever naming it uses.
    const QString spare = QString::fromStdString(SpareOf(path.toStdString()));
    QVERIFY(Plant(atPath, path, scene.victim));
    QVERIFY(Plant(atSpare, spare, scene.victim));

    // The first rewrite meets what was planted, and the later ones meet the writer's own files.
    // The second text is shorter than the first, so leftover bytes from overwriting in place would
    // show.
    const QByteArray pictures[] = {"first picture", "second", "third, longer than the first"};
    for (int i = 0; i < 3; ++i) {
      RewriteThroughSpare(path.toStdString(), pictures[i].toStdString());
      QCOMPARE(ReadAll(path), pictures[i]);
      // The mode is 0600 even where a 0640 file was planted, unlike WriteFileAtomically, which
      // keeps the mode of a regular file.
      QCOMPARE(ModeOf(path), mode_t(0600));
      QVERIFY(!QFileInfo(path).isSymLink());
    }
    // After three rewrites the name holds the third text and the spare the second.
    QCOMPARE(ReadAll(spare), pictures[1]);
    QCOMPARE(ModeOf(spare), mode_t(0600));
    QCOMPARE(Entries(scene.folder.path()), (QStringList{"cam.jpg", QFileInfo(spare).fileName()}));
    QCOMPARE(ReadAll(scene.victim), QByteArray("earlier"));
  }

  // A rewrite cut short (a full disk) fails, the file keeps its content, and no half-written
  // spare stays behind.
  void rewriteCutShortKeepsTheFile() {
    QTemporaryDir folder;
    const std::string path = folder.filePath("cam.jpg").toStdString();
    RewriteThroughSpare(path, "earlier");
    // The second rewrite leaves "before" at the name and "earlier" in the spare, so the failing
    // one starts with both files present.
    RewriteThroughSpare(path, "before");
    {
      FileSizeLimit limit(1024);
      QVERIFY_THROWS_EXCEPTION(Error, RewriteThroughSpare(path, std::string(4000, 'x')));
    }
    QCOMPARE(ReadAll(QString::fromStdString(path)), QByteArray("before"));
    // cam.jpg stands alone here, so the spare that held "earlier" is expected to be gone as well.
    QCOMPARE(Entries(folder.path()), QStringList{"cam.jpg"});
  }

  // A file never committed leaves nothing behind.
  void uncommittedFileLeavesNothing() {
    QTemporaryDir folder;
    {
      // Leaving the block destroys the file without a Commit, which has to remove whatever Write
      // has put on disk.
      AtomicFile file(folder.filePath("name.jpg").toStdString(), 0666, AtomicFile::Existing::kKeep);
      QVERIFY(file.Write("half"));
    }
    QCOMPARE(Entries(folder.path()), QStringList());
  }
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "test_atomicfile.moc"
