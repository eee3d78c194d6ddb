/*
 * Checks where the program keeps its settings file and which folder it takes for the desktop. The
 * extension rule is tested on plain strings, and the choice between the executable's folder and
 * the configuration folder on real folders with real permissions. Two further tests ask for the
 * paths of the running process: one works out its expectation from the surroundings, the other
 * redirects HOME and XDG_CONFIG_HOME to a temporary folder and restores them afterwards.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/files/AppPaths.h"

namespace {

// The path functions take std::string, so the name is passed in the encoding the file system uses.
std::string Local(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// True when the current user can still create files in a folder without write permission.
bool PermissionsAreBypassed(const QString& folder) {
  // Tries to create a file instead of reading the mode bits, because root may write whatever they
  // say.
  QFile probe(folder + "/probe");
  const bool created = probe.open(QIODevice::WriteOnly);
  if (created) probe.remove();
  return created;
}

}  // namespace

class AppPathsTest : public QObject {
  Q_OBJECT
 private slots:
  void ChangesExtensionToIni_data();
  void ChangesExtensionToIni();
  void ChoosesSettingsPath_data();
  void ChoosesSettingsPath();
  void SettingsFileFollowsExecutable();
  void DesktopFolderFallsBackToHome();
};

void AppPathsTest::ChangesExtensionToIni_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("expected");
  // A dot counts only after the last slash; searching the whole path would cut this one to
  // "/opt/nano.ini".
  QTest::newRow("no extension, dotted folder") << "/opt/nano.miru/nanomiru"
                                               << "/opt/nano.miru/nanomiru.ini";
  QTest::newRow("extension") << "/a/b.exe"
                             << "/a/b.ini";
  QTest::newRow("last extension only") << "/a/b.tar.gz"
                                       << "/a/b.tar.ini";
  QTest::newRow("trailing dot") << "/a/b."
                                << "/a/b.ini";
  // A leading dot counts as the start of an extension, so the whole name is replaced.
  QTest::newRow("dot file") << "/a/.hidden"
                            << "/a/.ini";
  QTest::newRow("bare name") << "nanomiru"
                             << "nanomiru.ini";
  QTest::newRow("bare name with extension") << "nanomiru.bin"
                                            << "nanomiru.ini";
  QTest::newRow("empty") << ""
                         << ".ini";
}

void AppPathsTest::ChangesExtensionToIni() {
  QFETCH(QString, path);
  QFETCH(QString, expected);
  QCOMPARE(QString::fromStdString(ChangeFileExtToIni(path.toStdString())), expected);
}

// A settings file that exists beside the executable wins, even in a read-only folder. Without one,
// the place beside the executable is chosen if its folder can be written to, and the configuration
// folder otherwise.
void AppPathsTest::ChoosesSettingsPath_data() {
  QTest::addColumn<bool>("iniExists");
  QTest::addColumn<bool>("folderExists");
  QTest::addColumn<bool>("folderWritable");
  QTest::addColumn<bool>("expectBeside");
  QTest::newRow("existing file beside read-only exe") << true << true << false << true;
  QTest::newRow("existing file beside writable exe") << true << true << true << true;
  QTest::newRow("no file, writable folder") << false << true << true << true;
  QTest::newRow("no file, read-only folder") << false << true << false << false;
  QTest::newRow("no file, folder gone") << false << false << false << false;
}

void AppPathsTest::ChoosesSettingsPath() {
  QFETCH(bool, iniExists);
  QFETCH(bool, folderExists);
  QFETCH(bool, folderWritable);
  QFETCH(bool, expectBeside);

  QTemporaryDir temp;
  QVERIFY(temp.isValid());
  const QString exeFolder = temp.filePath("opt/nano.miru");
  if (folderExists) QVERIFY(QDir().mkpath(exeFolder));
  // Created before the chmod below, since a file can't be added once the folder has lost its write
  // permission.
  if (iniExists) {
    QFile ini(exeFolder + "/nanomiru.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
  }
  if (folderExists && !folderWritable) {
    QVERIFY(::chmod(QFile::encodeName(exeFolder).constData(), 0500) == 0);
  }
  // Gives the write permission back so that the temporary folder can be emptied. The guard is
  // declared after temp and therefore runs before temp is removed, also when a check fails or the
  // row is skipped.
  const auto restore = qScopeGuard([&] {
    if (folderExists) ::chmod(QFile::encodeName(exeFolder).constData(), 0700);
  });
  // Just the row without a settings file depends on the write being refused; with an existing file
  // the expected answer is the same either way.
  if (folderExists && !folderWritable && !iniExists && PermissionsAreBypassed(exeFolder)) {
    QSKIP("running with permission to write into read-only folders");
  }

  const std::string configFolder = Local(temp.filePath("config"));
  const std::string chosen = ChooseSettingsPath(Local(exeFolder + "/nanomiru"), configFolder);
  const std::string expected =
      expectBeside ? Local(exeFolder + "/nanomiru.ini") : configFolder + "/nanomiru/nanomiru.ini";
  QCOMPARE(QString::fromStdString(chosen), QString::fromStdString(expected));
}

void AppPathsTest::SettingsFileFollowsExecutable() {
  const QString exe = QCoreApplication::applicationFilePath();
  const std::string beside = ChangeFileExtToIni(Local(exe));
  // The test program may sit in a writable or a read-only folder, so the expected path is worked
  // out by the same rule as in the table above.
  const bool besideUsable = QFile::exists(QFile::decodeName(beside.c_str())) ||
                            QFileInfo(QFileInfo(exe).path()).isWritable();
  const std::string expected =
      besideUsable
          ? beside
          : Local(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
                "/nanomiru/nanomiru.ini";
  QCOMPARE(QString::fromStdString(SettingsFilePath()), QString::fromStdString(expected));
}

void AppPathsTest::DesktopFolderFallsBackToHome() {
  QTemporaryDir home;
  QVERIFY(home.isValid());
  const QByteArray oldHome = qgetenv("HOME");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  const auto restore = qScopeGuard([&] {
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
  });
  // Both variables are redirected, because the user's own folder settings could otherwise be found
  // through XDG_CONFIG_HOME and decide the result.
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));

  // The home folder is still empty, so there is no desktop folder to find and home itself is the
  // answer.
  QCOMPARE(QString::fromStdString(GetDesktopPath()), home.path());

  QVERIFY(QDir(home.path()).mkdir("Desktop"));
  QCOMPARE(QString::fromStdString(GetDesktopPath()), home.filePath("Desktop"));

  // A desktop named in the user's folder settings wins over ~/Desktop once it exists.
  QVERIFY(QDir(home.path()).mkpath(".config"));
  QFile userDirs(home.filePath(".config/user-dirs.dirs"));
  QVERIFY(userDirs.open(QIODevice::WriteOnly));
  // $HOME is written literally, and the reader of the file has to expand it. The name outside
  // ASCII also tests that it survives the way through std::string.
  userDirs.write("XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
  // Closing writes out the buffered text before GetDesktopPath looks for it.
  userDirs.close();
  QVERIFY(QDir(home.path()).mkdir("デスクトップ"));
  QCOMPARE(QString::fromStdString(GetDesktopPath()), home.filePath("デスクトップ"));
}

// Creates a QCoreApplication without a GUI, which applicationFilePath needs.
QTEST_GUILESS_MAIN(AppPathsTest)
#include "test_apppaths.moc"
